"""Steady-state measurement shared by the live benchmarks: CPU per picture of a running process
over a stretch of its stream, both sides measured the same way.

A side's CPU is read from /proc/PID/stat (user + system time of every thread the process has or
had) at two moments after it is running; its pictures are counted between the same two moments:
the container's `pictures` script line (the pictures the control drew into its windows), and
ffmpeg's own frame counter (`-progress`). So neither side's start-up (process start, library
loading, connecting, stream probing) is in the figure, and both count what they did themselves.
The sides of one comparison run at the same time (run_together), each on its own session of the
same clip, so a busy machine slows both alike.
"""

import os
import queue
import re
import subprocess
import sys
import tempfile
import threading
import time

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
# How long each side runs before its stretch begins: the connection made, the first key
# picture decoded, the buffers and caches warm.
WARMUP_SECONDS = 4


def load_average():
    """The one-minute load average of the machine, as /proc/loadavg has it."""
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def _status_kib(pid, field):
    """A memory field of /proc/PID/status (its figures are in KiB); 0 when the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def resident_kib(pid):
    """The resident memory of a running process (VmRSS), in KiB; 0 when it is gone."""
    return _status_kib(pid, "VmRSS")


def peak_resident_kib(pid):
    """The peak resident memory of a running process (VmHWM), in KiB; 0 when it is gone."""
    return _status_kib(pid, "VmHWM")


def process_cpu(pid):
    """User + system CPU seconds of process `pid`, its exited threads included; None when the
    process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    # The command name may hold spaces and parentheses: the fields follow its last ")".
    fields = text[text.rindex(")") + 2:].split()
    # utime and stime are the 14th and 15th fields of the line, the 12th and 13th after state.
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


class Sample:
    """One moment of a running side: when, its CPU seconds so far, and its pictures so far
    (per control for a page)."""

    def __init__(self, at, cpu, pictures):
        self.at = at
        self.cpu = cpu
        self.pictures = pictures


class Stretch:
    """What a side did between two samples."""

    def __init__(self, first, last):
        self.seconds = last.at - first.at
        self.cpu = last.cpu - first.cpu
        if isinstance(first.pictures, dict):
            self.per_control = {name: last.pictures[name] - first.pictures.get(name, 0)
                                for name in last.pictures}
            self.pictures = sum(self.per_control.values())
        else:
            self.per_control = None
            self.pictures = last.pictures - first.pictures

    def cpu_ms_per_picture(self):
        return self.cpu * 1000 / self.pictures if self.pictures > 0 else float("inf")


def ratio(mine, peer):
    a = mine.cpu_ms_per_picture()
    b = peer.cpu_ms_per_picture()
    return a / b if b > 0 and b != float("inf") else float("inf")


class _Reader:
    """Reads a process's standard output line by line on a thread of its own, and samples the
    process's CPU at the lines `sample_at` picks, as soon as each arrives."""

    def __init__(self, process, sample_at):
        self.process = process
        self.lines = []
        self.samples = queue.Queue()
        self.peak_kib = 0  # the peak resident memory at the last sample
        self._sample_at = sample_at
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace")
            picked = self._sample_at(line)
            if picked is not None:
                cpu = process_cpu(self.process.pid)
                self.samples.put((time.monotonic(), cpu, picked))
                self.peak_kib = max(self.peak_kib, peak_resident_kib(self.process.pid))
            self.lines.append(line)
        self.samples.put(None)

    def join(self, timeout):
        self._thread.join(timeout)


class ContainerRun:
    """The container (`controlhost run ...` or `controlhost page ...`) on a script given whole
    on its standard input. Its CPU is sampled at every `pictures` answer (or `blits`, pictures
    shown through DirectDraw surfaces, with counter="blits"); a page's answers of one moment
    (one `NAME: pictures` line per control, written together) make one sample."""

    def __init__(self, args, env, script, controls=None, counter="pictures"):
        self.controls = controls
        self._count = re.compile(r'^\{(?:"control":"([^"]+)",)?"%s":(\d+)\}' % counter)
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._reader = _Reader(self.process, self._picked)
        self.process.stdin.write(script.encode())
        self.process.stdin.close()
        self._pending = {}

    def _picked(self, line):
        match = self._count.match(line)
        if not match:
            return None
        return (match.group(1), int(match.group(2)))

    def samples(self, timeout):
        """Waits for the process to end (at most `timeout` seconds) and returns its samples in
        order; for a page, one per moment, once every control answered."""
        deadline = time.monotonic() + timeout
        result = []
        pending = {}
        first_cpu = None
        while True:
            try:
                item = self._reader.samples.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                self.kill()
                break
            if item is None:
                break
            at, cpu, (name, count) = item
            if self.controls is None:
                result.append(Sample(at, cpu, count))
                continue
            if not pending:
                first_cpu = cpu
            pending[name] = count
            if len(pending) == len(self.controls):
                # The moment is the first answer's: the others follow within microseconds.
                result.append(Sample(at, first_cpu, dict(pending)))
                pending = {}
        self.process.wait(timeout=30)
        self._reader.join(5)
        return result

    def output(self):
        return "".join(self._reader.lines)

    def peak_kib(self):
        """The process's peak resident memory as read at its last sample."""
        return self._reader.peak_kib

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()


class FfmpegRun:
    """ffmpeg with its progress report on standard output every quarter second; its CPU is
    sampled at every report together with its frame counter. `input_args` end with `-i ...`;
    `threads` (None: ffmpeg's default) goes to the decoder and to the filters."""

    def __init__(self, input_args, output_args, threads, stdin=None):
        args = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-nostats",
                "-progress", "pipe:1", "-stats_period", "0.25"]
        if threads is not None:
            args += ["-filter_threads", str(threads), "-threads", str(threads)]
        args += input_args + output_args
        self.args = args
        # Binary streams: standard input may carry a stream (stdin=subprocess.PIPE).
        self.process = subprocess.Popen(args, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self._frame = 0
        self._reader = _Reader(self.process, self._picked)
        self._errors = []
        threading.Thread(target=self._read_errors, daemon=True).start()

    def _read_errors(self):
        for line in self.process.stderr:
            self._errors.append(line.decode("utf-8", "replace"))

    def _picked(self, line):
        if line.startswith("frame="):
            self._frame = int(line[6:].strip() or 0)
            return None
        if line.startswith("progress="):
            return self._frame
        return None

    def stretch(self, warmup, seconds, timeout):
        """The stretch of `seconds` that begins `warmup` seconds after ffmpeg's first picture;
        None when ffmpeg ended or stalled before it was over."""
        deadline = time.monotonic() + timeout
        started = None
        first = None
        while True:
            try:
                item = self._reader.samples.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if item is None:
                return None
            at, cpu, frames = item
            if cpu is None:
                return None
            sample = Sample(at, cpu, frames)
            if started is None:
                if frames > 0:
                    started = at
                continue
            if first is None:
                if at >= started + warmup:
                    first = sample
                continue
            if at >= first.at + seconds:
                return Stretch(first, sample)

    def stop(self):
        """Ends ffmpeg as a key press would (it closes its outputs), or kills it."""
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(5)

    def errors(self):
        return "".join(self._errors)

    def peak_kib(self):
        """The process's peak resident memory as read at its last report."""
        return self._reader.peak_kib


def run_together(*measures):
    """Runs the measuring functions at once, one thread each, and returns their results in
    order: both sides play their stretch at the same time, so the machine's load weighs on
    both alike. A function that ends the benchmark (sys.exit) ends it here too."""
    results = [None] * len(measures)
    failures = []

    def run(index, measure):
        try:
            results[index] = measure()
        except BaseException as error:  # noqa: B902 (SystemExit included, re-raised below)
            failures.append(error)

    threads = [threading.Thread(target=run, args=(i, m)) for i, m in enumerate(measures)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    return results


def add_container_arguments(parser, library):
    """The container and the control library it runs (--host, and --library, the path of
    `library`), and the folder the clips are made in and kept for later runs (--clip-dir, one
    folder under the system's temporary folder unless given)."""
    parser.add_argument("--host", required=True, help="path of controlhost")
    parser.add_argument("--library", required=True, help="path of %s" % library)
    parser.add_argument("--clip-dir", default=os.path.join(tempfile.gettempdir(), "bench-clips"))


def add_stretch_arguments(parser, peers=False):
    """The measured stretch's options (--seconds, --warmup) and, with `peers`, the ffmpeg
    peers' thread counts (--peer-threads, read back by peer_thread_counts)."""
    parser.add_argument("--seconds", type=int, default=20, help="the measured stretch")
    parser.add_argument("--warmup", type=int, default=WARMUP_SECONDS)
    if peers:
        parser.add_argument("--peer-threads", default="1,default",
                            help="ffmpeg peers: thread counts, 'default' for ffmpeg's own choice")


def peer_thread_counts(options):
    """--peer-threads as a list: a count, or None for ffmpeg's own choice."""
    return [None if t == "default" else int(t) for t in options.peer_threads.split(",")]


def ffmpeg_threads_label(threads):
    return "ffmpeg -threads %d" % threads if threads is not None else "ffmpeg (default threads)"


def container_script_stretch(warmup, seconds):
    """The script lines of one measured stretch for a single control: run `warmup` seconds,
    count, run `seconds`, count."""
    return "wait %d\npictures\nwait %d\npictures\n" % (warmup * 1000, seconds * 1000)


def first_picture_stretch(args, env, setup, teardown, warmup, seconds, failure):
    """The container (`args`) on a script of `setup` (lines that start its one control playing),
    a wait of at most 20 s for the first picture, one measured stretch, then `teardown`; the
    stretch it measured. Ends the benchmark with `failure` when no picture came."""
    script = setup + "pictures 1 20000\n" + container_script_stretch(warmup, seconds) + teardown
    run = ContainerRun(args, env, script)
    samples = run.samples(timeout=warmup + seconds + 90)
    # The first count only waited for the first picture.
    if len(samples) < 3 or samples[0].pictures < 1:
        sys.exit(failure)
    return Stretch(samples[1], samples[2])


def page_script_stretch(names, warmup, seconds):
    """The same for a page: every control counts at the same two moments."""
    count = "".join("%s: pictures\n" % name for name in names)
    return "wait %d\n%swait %d\n%s" % (warmup * 1000, count, seconds * 1000, count)


def row(name, stretch, load):
    """One printed line of a side's stretch."""
    return "%-34s %7.2f %8.3f %8d %10.3f %6.2f" % (
        name, stretch.seconds, stretch.cpu, stretch.pictures, stretch.cpu_ms_per_picture(),
        load)


def print_comparison(label, name, mine, peer_threads, peers, load, measure="CPU per picture"):
    """The rows of one comparison, ours (`name`) then each ffmpeg peer's, and the ratio of ours
    to each peer: the one-thread peer's against the goal, the others for reference. `label`
    (the picture size) leads every line."""
    print(row("%s %s" % (label, name), mine, load), flush=True)
    for threads, peer in zip(peer_threads, peers):
        print(row("%s %s" % (label, ffmpeg_threads_label(threads)), peer, load), flush=True)
    for threads, peer in zip(peer_threads, peers):
        goal = " (goal <= 1.0)" if threads == 1 else " (reference)"
        print("%-10s ratio %s / %s, %s: %.3f%s" %
              (label, name, ffmpeg_threads_label(threads), measure, ratio(mine, peer), goal),
              flush=True)


def header():
    return "%-34s %7s %8s %8s %10s %6s" % ("side", "wall_s", "cpu_s", "pictures", "ms/picture",
                                           "load")
