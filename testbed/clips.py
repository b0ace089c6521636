"""Test clips for the test camera, made with ffmpeg on demand and cached by name.

Video clips are Matroska files (global headers: H.264 parameter sets and the MPEG-4 VOL live in
the codec private data, so the server decides whether they also travel in band). Audio clips are
WAV files: 16-bit PCM (the G.726 source, encoded live by the server) and mu-law (sent as is).
"""

import os
import subprocess
import tempfile

SIZES = ("320x240", "640x480", "1280x720")
# Served for H.264 only (benchmarks); the test sweeps keep to SIZES.
LARGE_SIZES = ("1920x1080",)
VIDEO_CODECS = ("h264", "mpeg4", "mjpeg")
FRAME_RATE = 25

# The still pattern: a grid of flat colour cells, numbered row by row from the top left; the
# sizes it is served at per codec (641 and 480 have no common divisor).
PATTERN_COLUMNS = 8
PATTERN_ROWS = 6
PATTERN_SIZES = {"h264": ("704x576", "704x480", "352x288", "640x480", "1280x720"),
                 "mpeg4": ("641x480",)}

# Bit rate used when the caller names none, per picture size (kbit/s).
_DEFAULT_KBPS = {"320x240": 400, "640x480": 1200, "1280x720": 3000, "1920x1080": 6000}

_FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]


def default_kbps(size):
    return _DEFAULT_KBPS.get(size, 1500)


def video_clip_name(codec, size, seconds, kbps=None, noise=False):
    kbps = kbps or default_kbps(size)
    return f"{codec}-{size}-{seconds}s-{kbps}k{'-noise' if noise else ''}.mkv"


def audio_clip_name(kind, seconds):
    # kind: "pcm" (16-bit linear, the G.726 source) or "pcmu" (mu-law samples)
    return f"{kind}-{seconds}s.wav"


def _video_args(codec, kbps):
    rate = f"{kbps}k"
    if codec == "h264":
        # Baseline profile, no B-frames, one slice per picture, a key picture every second.
        return ["-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline",
                "-pix_fmt", "yuv420p", "-g", str(FRAME_RATE), "-keyint_min", str(FRAME_RATE),
                "-sc_threshold", "0", "-b:v", rate, "-maxrate", rate, "-bufsize", rate,
                "-x264-params", "slices=1"]
    if codec == "mpeg4":
        return ["-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-g", str(FRAME_RATE), "-bf", "0",
                "-b:v", rate]
    if codec == "mjpeg":
        # RFC 2435 carries only the standard Huffman tables and 4:2:0 or 4:2:2 sampling.
        return ["-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-huffman", "default", "-q:v", "4"]
    raise ValueError(codec)


def _atomic_make(path, args):
    """Runs ffmpeg into a temporary name and renames it, so a half-written clip is never used."""
    directory = os.path.dirname(path)
    os.makedirs(directory, exist_ok=True)
    suffix = os.path.splitext(path)[1]
    fd, tmp = tempfile.mkstemp(dir=directory, suffix=suffix, prefix=".making-")
    os.close(fd)
    try:
        subprocess.run(_FFMPEG + args + [tmp], check=True, timeout=300)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)


def make_video(clip_dir, codec, size, seconds, kbps=None, noise=False):
    """Returns the path of the clip, making it first when it does not exist yet. With
    `noise` the pictures carry moving noise, so high bit rates are really reached."""
    path = os.path.join(clip_dir, video_clip_name(codec, size, seconds, kbps, noise))
    if not os.path.exists(path):
        source = f"testsrc2=size={size}:rate={FRAME_RATE}:duration={seconds}"
        if noise:
            source += ",noise=alls=24:allf=t"
        _atomic_make(path, ["-f", "lavfi", "-i", source] +
                     _video_args(codec, kbps or default_kbps(size)) + ["-f", "matroska"])
    return path


def pattern_cell(x, y, width, height):
    """The number of the cell that pixel (x, y) of a width x height pattern lies in."""
    return (y * PATTERN_ROWS // height) * PATTERN_COLUMNS + x * PATTERN_COLUMNS // width


def pattern_colour(cell):
    """The (R, G, B) colour of cell `cell`: at least 60 apart from every other in one channel."""
    return (40 + 60 * (cell % 4), 40 + 60 * (cell // 4 % 4), 40 + 90 * (cell // 16))


def pattern_clip_name(codec, size, seconds):
    return f"still-{codec}-{size}-{seconds}s.mkv"


def make_pattern(clip_dir, codec, size, seconds):
    """Returns the path of the still-pattern clip, making it first when it does not exist yet:
    the same picture every time, at high quality (H.264 at QP 8, MPEG-4 at q 2)."""
    path = os.path.join(clip_dir, pattern_clip_name(codec, size, seconds))
    if os.path.exists(path):
        return path
    width, height = (int(side) for side in size.split("x"))
    os.makedirs(clip_dir, exist_ok=True)
    rows = bytearray()
    for y in range(height):
        # Rows within one band of cells are alike: each is made once.
        if y == 0 or pattern_cell(0, y, width, height) != pattern_cell(0, y - 1, width, height):
            row = b"".join(bytes(pattern_colour(pattern_cell(x, y, width, height)))
                           for x in range(width))
        rows += row
    fd, picture = tempfile.mkstemp(dir=clip_dir, suffix=".ppm", prefix=".pattern-")
    with os.fdopen(fd, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (width, height) + bytes(rows))
    try:
        source = ["-f", "image2", "-loop", "1", "-framerate", str(FRAME_RATE), "-i", picture,
                  "-t", str(seconds)]
        if codec == "h264":
            quality = ["-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline",
                       "-pix_fmt", "yuv420p", "-g", str(FRAME_RATE), "-qp", "8",
                       "-x264-params", "slices=1"]
        else:
            quality = ["-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-g", str(FRAME_RATE), "-bf", "0",
                       "-q:v", "2"]
        _atomic_make(path, source + quality + ["-f", "matroska"])
    finally:
        os.unlink(picture)
    return path


def make_audio(clip_dir, kind, seconds):
    path = os.path.join(clip_dir, audio_clip_name(kind, seconds))
    if not os.path.exists(path):
        # A tone gliding between 300 Hz and 1500 Hz with a little noise: every packet differs.
        expr = ("0.4*sin(2*PI*(300*t+300*t*t/%d))+0.05*(random(0)-0.5)" % seconds)
        source = f"aevalsrc='{expr}':s=8000:d={seconds}"
        codec = "pcm_s16le" if kind == "pcm" else "pcm_mulaw"
        _atomic_make(path, ["-f", "lavfi", "-i", source, "-ac", "1", "-ar", "8000",
                            "-c:a", codec, "-f", "wav"])
    return path
