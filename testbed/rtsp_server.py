#!/usr/bin/python3
"""Test camera: a real RTSP server (gst-rtsp-server) serving generated clips.

Mounts, one per combination, built lazily on the first DESCRIBE:

    /[AUTH/]VIDEO/SIZE[/AUDIO]

    AUTH   (none)       no authentication
           basic        Basic (RFC 2617, 2)
           digest       Digest without qop, RFC 2069 response: realm and nonce only
           digest-qop   Digest with qop="auth" and an opaque value (RFC 2617, 3.2.1)
           digest-basic a Digest challenge followed by a Basic one; either answer is accepted
    VIDEO  h264         H.264, parameter sets in band before every IDR picture (and in the SDP)
           still-h264   the still pattern in H.264 (as h264), no AUTH or AUDIO part
           still-mpeg4  the still pattern in MPEG-4 part 2 (as mpeg4), no AUTH or AUDIO part
           h264-sdp     H.264, parameter sets only in the SDP (sprop-parameter-sets)
           mpeg4        MPEG-4 part 2, VOL in the SDP config and in band
           mjpeg        Motion JPEG (RFC 2435)
    SIZE   320x240, 640x480, 1280x720; 1920x1080 for h264 and h264-sdp; still-h264: 704x576,
           704x480, 352x288, 640x480, 1280x720; still-mpeg4: 641x480
    AUDIO  pcmu         G.711 mu-law, 20 ms packets (160 bytes)
           g726         G.726-32, encoded while streaming (first code word in the high nibble),
                        20 ms packets (80 bytes)

Prints "READY rtsp://ADDRESS:PORT" on standard output once it listens; stops on SIGTERM or
SIGINT. SIGUSR1 stalls every running stream (no RTP, no RTCP; the RTSP connection stays).
With --log FILE every RTSP request received is appended as one JSON line (never the value of
the Authorization header). With --session-timeout S the SETUP reply states ";timeout=S" and a
session ends S seconds after the last request that named it and renews it (RTCP and an open
connection do not count), as a server enforcing RFC 2326, 12.37 does; each such end is logged
as a line {"expired": SESSION}. --session-refresh says which requests renew a session: "any"
(the default), "get-parameter" (GET_PARAMETER, SETUP and PLAY) or "options" (OPTIONS, SETUP
and PLAY; GET_PARAMETER is then refused with 405 and left out of the Public header).
--expire-after S ends each session S seconds after its PLAY whatever it heard, logged the same
way. A request naming a session that has ended is answered 454 by the server itself.
--hold-keep-alive S holds the reply to every keep-alive (OPTIONS or GET_PARAMETER naming a
session) until the client's TEARDOWN has arrived on the connection, or S seconds, the server
doing nothing else meanwhile; an HTTP tunnel whose GET connection the client has closed by
then is ended without its POST connection being read (logged as {"tunnel_ended": ...}).
"""

import argparse
import base64
import ctypes
import hashlib
import json
import os
import re
import secrets
import signal
import socket
import sys
import threading
import time
import warnings

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import Gio, GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402

# The client's send-message signal hands Python a context it cannot convert; the handler
# does not use it, and the warning it raises each time is noise.
warnings.filterwarnings("ignore", message=".*G_VALUE_HOLDS_OBJECT.*")

AUTH_MODES = ("basic", "digest", "digest-qop", "digest-basic")
VIDEO_KINDS = ("h264", "h264-sdp", "mpeg4", "mjpeg")
AUDIO_KINDS = ("pcmu", "g726")
REALM = "Test Camera"

_VIDEO_PIPELINES = {
    "h264": "filesrc location={v} ! matroskademux ! h264parse ! "
            "rtph264pay name=pay0 pt=96 config-interval=-1",
    "h264-sdp": "filesrc location={v} ! matroskademux ! h264parse ! "
                "rtph264pay name=pay0 pt=96 config-interval=0",
    "mpeg4": "filesrc location={v} ! matroskademux ! mpeg4videoparse ! "
             "rtpmp4vpay name=pay0 pt=96 config-interval=1",
    "mjpeg": "filesrc location={v} ! matroskademux ! rtpjpegpay name=pay0 pt=26",
}
_AUDIO_PIPELINES = {
    "pcmu": "filesrc location={a} ! wavparse ! "
            "rtppcmupay name=pay1 pt=0 min-ptime=20000000 max-ptime=20000000",
    "g726": "filesrc location={a} ! wavparse ! audioconvert ! avenc_g726 bitrate=32000 ! "
            "rtpg726pay name=pay1 pt=97 min-ptime=20000000 max-ptime=20000000",
}


def mount_paths():
    for auth in (None,) + AUTH_MODES:
        for video in VIDEO_KINDS:
            sizes = clips.SIZES + (clips.LARGE_SIZES if video.startswith("h264") else ())
            for size in sizes:
                for audio in (None,) + AUDIO_KINDS:
                    parts = [p for p in (auth, video, size, audio) if p]
                    yield auth, video, size, audio, "/" + "/".join(parts)
    for codec, sizes in clips.PATTERN_SIZES.items():
        for size in sizes:
            yield None, "still-" + codec, size, None, f"/still-{codec}/{size}"


def parse_auth_params(text):
    """Splits 'a="x", b=y' into a dict with lower-case names; quoted values may hold commas."""
    params = {}
    for match in re.finditer(r'\s*([A-Za-z0-9_-]+)\s*=\s*("((?:[^"\\]|\\.)*)"|[^,\s]*)\s*,?',
                             text):
        value = match.group(3) if match.group(3) is not None else match.group(2)
        params[match.group(1).lower()] = value
    return params


# Python reaches a request's response message only as a copy, so headers are added to the real
# one through the C API. GstRTSPContext (1.22) begins with pointers: server, conn, client,
# request, uri, method, auth, token, session, sessmedia, factory, media, stream, response.
# The method and the response's message type are checked before anything is written.
_RESPONSE_SLOT = 13
_METHOD_SLOT = 5
_MESSAGE_RESPONSE = 2  # GST_RTSP_MESSAGE_RESPONSE, the first member of GstRTSPMessage
_librtsp = ctypes.CDLL("libgstrtsp-1.0.so.0")
_librtsp.gst_rtsp_message_add_header.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p]
_librtsp.gst_rtsp_message_add_header.restype = ctypes.c_int
_librtsp.gst_rtsp_message_remove_header.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_librtsp.gst_rtsp_message_remove_header.restype = ctypes.c_int

# Which requests renew a session under each --session-refresh; SETUP and PLAY always do.
REFRESHING_METHODS = {
    "any": None,
    "get-parameter": ("GET_PARAMETER", "SETUP", "PLAY"),
    "options": ("OPTIONS", "SETUP", "PLAY"),
}
# The methods this server offers, as its Public header lists them, less GET_PARAMETER.
_METHODS_WITHOUT_GET_PARAMETER = "OPTIONS, DESCRIBE, ANNOUNCE, PAUSE, PLAY, RECORD, SETUP, " \
                                 "SET_PARAMETER, TEARDOWN"


def _context_address(ctx):
    match = re.search(r"at (0x[0-9a-f]+)\)>$", repr(ctx))
    return int(match.group(1), 16) if match else None


def _peek(gio_socket):
    """The bytes waiting on a connection, left there; None when the peer has closed it."""
    peer = socket.socket(fileno=os.dup(gio_socket.get_fd()))
    try:
        data = peer.recv(65536, socket.MSG_PEEK | socket.MSG_DONTWAIT)
        return data if data else None
    except BlockingIOError:
        return b""
    except OSError:
        return None
    finally:
        peer.close()


def _teardown_or_end(gio_socket, tunnelled):
    """True when a TEARDOWN request waits unread on the connection, or the peer closed it.
    Through the tunnel each request comes as base64 of its own, so it begins as the base64 of
    "TEARDOWN " does."""
    data = _peek(gio_socket)
    return data is None or (b"VEVBUkRPV04g" if tunnelled else b"TEARDOWN ") in data


def _peer_closed(gio_socket):
    """True when the peer has closed this connection (end of stream or reset)."""
    return _peek(gio_socket) is None


def _response_message(ctx):
    """The address of the real response message of a request's context, or None."""
    address = _context_address(ctx)
    if address is None:
        return None
    slots = (ctypes.c_void_p * (_RESPONSE_SLOT + 1)).from_address(address)
    method = ctypes.c_int.from_address(address + _METHOD_SLOT * ctypes.sizeof(ctypes.c_void_p))
    if (method.value != int(ctx.method) or not slots[_RESPONSE_SLOT] or
            ctypes.c_int.from_address(slots[_RESPONSE_SLOT]).value != _MESSAGE_RESPONSE):
        print("rtsp_server: unexpected context layout; header not changed", file=sys.stderr)
        return None
    return slots[_RESPONSE_SLOT]


def _add_response_header(ctx, field, value):
    message = _response_message(ctx)
    return message is not None and _librtsp.gst_rtsp_message_add_header(
        message, int(field), value.encode()) == 0


def _set_response_header(ctx, field, value):
    """Replaces every instance of a header of the response by one with `value`."""
    message = _response_message(ctx)
    if message is None:
        return False
    _librtsp.gst_rtsp_message_remove_header(message, int(field), -1)
    return _librtsp.gst_rtsp_message_add_header(message, int(field), value.encode()) == 0


def md5_hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


class RequestLog:
    def __init__(self, path):
        self._file = open(path, "a", buffering=1) if path else None
        self._lock = threading.Lock()

    def write(self, record):
        if not self._file:
            return
        with self._lock:
            self._file.write(json.dumps(record, sort_keys=True) + "\n")


class TestCamera:
    def __init__(self, options):
        self.options = options
        self.log = RequestLog(options.log)
        self.nonces = {}  # nonce -> opaque (or None), for every challenge sent
        self.pending_challenge = {}  # client -> auth mode of the 401 about to go out
        self.current_context = {}  # client -> context of the request being answered
        self.medias = set()
        self.stalled = False
        self.session_seen = {}  # session id -> monotonic time of the last request naming it
        self.server = GstRtspServer.RTSPServer()
        self.server.set_address(options.address)
        self.server.set_service(str(options.port))
        pool = GstRtspServer.RTSPAddressPool()
        first, last = options.multicast_range.split("-")
        pool.add_range(first, last, 5000, 5999, 1)
        mounts = self.server.get_mount_points()
        for auth, video, size, audio, path in mount_paths():
            factory = GstRtspServer.RTSPMediaFactory()
            factory.set_launch("( " + self._pipeline(video, size, audio) + " )")
            factory.set_address_pool(pool)
            if options.multicast_iface:
                factory.set_multicast_iface(options.multicast_iface)
            factory.connect("media-configure", self._on_media_configure, (video, size, audio))
            mounts.add_factory(path, factory)
        self.server.connect("client-connected", self._on_client_connected)
        if options.session_timeout:
            GLib.timeout_add(100, self._expire_sessions)

    # --- clips and pipelines -------------------------------------------------------------
    def _video_clip(self, video, size):
        if video.startswith("still-"):
            return os.path.join(self.options.clip_dir, clips.pattern_clip_name(
                video[len("still-"):], size, self.options.clip_seconds))
        codec = "h264" if video.startswith("h264") else video
        return os.path.join(self.options.clip_dir, clips.video_clip_name(
            codec, size, self.options.clip_seconds, self.options.video_kbps,
            self.options.video_noise))

    def _audio_clip(self, audio):
        kind = "pcmu" if audio == "pcmu" else "pcm"
        return os.path.join(self.options.clip_dir,
                            clips.audio_clip_name(kind, self.options.clip_seconds))

    def _pipeline(self, video, size, audio):
        kind = video[len("still-"):] if video.startswith("still-") else video
        text = _VIDEO_PIPELINES[kind].format(v=self._video_clip(video, size))
        if audio:
            text += " " + _AUDIO_PIPELINES[audio].format(a=self._audio_clip(audio))
        return text

    def _on_media_configure(self, factory, media, combination):
        video, size, audio = combination
        codec = "h264" if video.startswith("h264") else video
        # Made here, before the pipeline opens its files, so start-up stays fast.
        if video.startswith("still-"):
            clips.make_pattern(self.options.clip_dir, video[len("still-"):], size,
                               self.options.clip_seconds)
        else:
            clips.make_video(self.options.clip_dir, codec, size, self.options.clip_seconds,
                             self.options.video_kbps, self.options.video_noise)
        if audio:
            clips.make_audio(self.options.clip_dir, "pcmu" if audio == "pcmu" else "pcm",
                             self.options.clip_seconds)
        self.medias.add(media)
        media.connect("unprepared", lambda m: self.medias.discard(m))

    # --- stalling --------------------------------------------------------------------------
    def stall_all(self):
        self.stalled = True
        for media in list(self.medias):
            self._stall(media)
        return GLib.SOURCE_REMOVE

    @staticmethod
    def _stall(media):
        # A paused pipeline sends neither RTP nor RTCP; the session and its connection stay.
        media.set_pipeline_state(Gst.State.PAUSED)
        return GLib.SOURCE_REMOVE

    # --- requests --------------------------------------------------------------------------
    def _on_client_connected(self, server, client):
        for method in ("options", "describe", "setup", "play", "pause", "teardown",
                       "get-parameter", "set-parameter", "announce", "record"):
            client.connect("pre-%s-request" % method, self._on_request)
        client.connect("play-request", self._on_play)
        client.connect("send-message", self._on_send_message)
        client.connect("closed", self._on_closed)
        if self.options.session_timeout:
            client.connect("new-session", self._on_new_session)

    # --- session timeout -------------------------------------------------------------------
    def _on_new_session(self, client, session):
        session.set_timeout(self.options.session_timeout)
        self.session_seen[session.get_sessionid()] = time.monotonic()

    def _expire_sessions(self):
        now = time.monotonic()
        pool = self.server.get_session_pool()
        for session_id, seen in list(self.session_seen.items()):
            if now - seen < self.options.session_timeout:
                continue
            self._expire(session_id)
        return GLib.SOURCE_CONTINUE

    def _expire(self, session_id):
        """Ends a session: the server answers any later request naming it with 454."""
        self.session_seen.pop(session_id, None)
        pool = self.server.get_session_pool()
        session = pool.find(session_id)
        if session is not None:
            pool.remove(session)
            self.log.write({"t": round(time.time(), 3), "expired": session_id})
        return GLib.SOURCE_REMOVE

    def _renews(self, method_name):
        methods = REFRESHING_METHODS[self.options.session_refresh]
        return methods is None or method_name in methods

    def _on_closed(self, client):
        self.pending_challenge.pop(client, None)
        self.current_context.pop(client, None)

    def _on_request(self, client, ctx):
        request = ctx.request
        _, method, url, _ = request.parse_request()
        method_name = GstRtsp.rtsp_method_as_text(method)
        record = {"t": round(time.time(), 3), "method": method_name, "url": url,
                  "transport": self._header(request, GstRtsp.RTSPHeaderField.TRANSPORT),
                  "session": self._header(request, GstRtsp.RTSPHeaderField.SESSION),
                  "tunnel": bool(client.get_connection().is_tunneled()),
                  "auth": None}
        if record["session"] and self._renews(method_name):
            session_id = record["session"].split(";")[0].strip()
            if session_id in self.session_seen:
                self.session_seen[session_id] = time.monotonic()
        cseq = self._header(request, GstRtsp.RTSPHeaderField.CSEQ)
        record["cseq"] = int(cseq) if cseq and cseq.isdigit() else cseq
        mode = self._auth_mode(ctx)
        authorization = self._header(request, GstRtsp.RTSPHeaderField.AUTHORIZATION)
        ok = self._check_authorization(method_name, authorization, mode, record)
        self.current_context[client] = ctx
        self.log.write(record)
        if mode and method != GstRtsp.RTSPMethod.OPTIONS and not ok:
            self.pending_challenge[client] = mode
            return GstRtsp.RTSPStatusCode.UNAUTHORIZED
        if (self.options.hold_keep_alive and record["session"] and
                method in (GstRtsp.RTSPMethod.OPTIONS, GstRtsp.RTSPMethod.GET_PARAMETER) and
                self._hold_reply(client)):
            return GstRtsp.RTSPStatusCode.OK
        if (method == GstRtsp.RTSPMethod.GET_PARAMETER and
                self.options.session_refresh == "options"):
            return GstRtsp.RTSPStatusCode.METHOD_NOT_ALLOWED
        return GstRtsp.RTSPStatusCode.OK

    def _hold_reply(self, client):
        """Holds a keep-alive's reply until the client's TEARDOWN has arrived (or the client
        closed the connection, or the hold runs out), the server doing nothing else meanwhile. A tunnel whose GET connection has gone
        by then is ended at once, its POST connection unread: the reply had nowhere to go, as
        for a server that ends a tunnel as soon as GET closes. True when it was ended."""
        connection = client.get_connection()
        deadline = time.monotonic() + self.options.hold_keep_alive
        while time.monotonic() < deadline:
            if _teardown_or_end(connection.get_read_socket(), connection.is_tunneled()):
                break
            time.sleep(0.02)
        # A client that closes the tunnel right after its TEARDOWN has done so by now.
        time.sleep(0.1)
        if not connection.is_tunneled() or not _peer_closed(connection.get_write_socket()):
            return False
        self.log.write({"t": round(time.time(), 3), "tunnel_ended": "GET closed"})
        client.close()
        return True

    def _on_play(self, client, ctx):
        if self.options.expire_after is not None and ctx.session is not None:
            GLib.timeout_add(int(self.options.expire_after * 1000), self._expire,
                             ctx.session.get_sessionid())
        if self.options.stall_after is None or ctx.sessmedia is None:
            return
        media = ctx.sessmedia.get_media()
        GLib.timeout_add(int(self.options.stall_after * 1000), self._stall, media)

    def _on_send_message(self, client, _ctx, _message):
        # The signal's own context argument does not reach Python; the request's context, kept
        # by the request handler, is the one whose response is going out.
        ctx = self.current_context.pop(client, None)
        response = ctx.response if ctx is not None else None
        if response is None or response.get_type() != GstRtsp.RTSPMsgType.RESPONSE:
            return
        _, code, _, _ = response.parse_response()
        mode = self.pending_challenge.pop(client, None)
        if mode is not None and code == GstRtsp.RTSPStatusCode.UNAUTHORIZED:
            for challenge in self._challenges(mode):
                _add_response_header(ctx, GstRtsp.RTSPHeaderField.WWW_AUTHENTICATE, challenge)
        if self.options.session_refresh == "options":
            # RFC 2326, 10.1 and 11.3.6: what is offered, and what a 405 allows instead.
            if code == GstRtsp.RTSPStatusCode.OK and ctx.method == GstRtsp.RTSPMethod.OPTIONS:
                _set_response_header(ctx, GstRtsp.RTSPHeaderField.PUBLIC,
                                     _METHODS_WITHOUT_GET_PARAMETER)
            elif code == GstRtsp.RTSPStatusCode.METHOD_NOT_ALLOWED:
                _set_response_header(ctx, GstRtsp.RTSPHeaderField.ALLOW,
                                     _METHODS_WITHOUT_GET_PARAMETER)
        transport = self._header(response, GstRtsp.RTSPHeaderField.TRANSPORT)
        if code == GstRtsp.RTSPStatusCode.OK and transport and "multicast" in transport:
            # The server binds its multicast ports without address reuse; a receiver on this
            # host could not bind them once the answer is out.
            self.make_multicast_sockets_reusable(ctx)

    @staticmethod
    def _header(message, field):
        result, value = message.get_header(field, 0)
        return value if result == GstRtsp.RTSPResult.OK else None

    @staticmethod
    def _auth_mode(ctx):
        path = ctx.uri.abspath if ctx.uri is not None else ""
        first = path.strip("/").split("/")[0]
        return first if first in AUTH_MODES else None

    def _challenges(self, mode):
        result = []
        if mode in ("digest", "digest-qop", "digest-basic"):
            if mode == "digest-qop":
                nonce, opaque = secrets.token_hex(16), secrets.token_hex(8)
                result.append('Digest realm="%s", qop="auth", nonce="%s", opaque="%s"' %
                              (REALM, nonce, opaque))
            else:
                nonce, opaque = secrets.token_hex(8), None
                result.append('Digest realm="%s", nonce="%s"' % (REALM, nonce))
            self.nonces[nonce] = opaque
            if len(self.nonces) > 1000:
                self.nonces.pop(next(iter(self.nonces)))
        if mode in ("basic", "digest-basic"):
            result.append('Basic realm="%s"' % REALM)
        return result

    def _check_authorization(self, method, authorization, mode, record):
        """Fills record["auth"] (and the Digest fields that are no secret); True when valid."""
        if not authorization:
            return False
        scheme, _, rest = authorization.strip().partition(" ")
        scheme = scheme.lower()
        user, password = self.options.user, self.options.password
        if scheme == "basic":
            record["auth"] = "Basic"
            try:
                given = base64.b64decode(rest.strip(), validate=True).decode("utf-8")
            except Exception:
                record["auth_ok"] = False
                return False
            ok = (mode in ("basic", "digest-basic") and user is not None and
                  password is not None and
                  secrets.compare_digest(given, "%s:%s" % (user, password)))
            record["auth_ok"] = bool(ok)
            return bool(ok)
        if scheme != "digest":
            record["auth"] = scheme
            record["auth_ok"] = False
            return False
        record["auth"] = "Digest"
        params = parse_auth_params(rest)
        nonce = params.get("nonce")
        expected_opaque = self.nonces.get(nonce)
        opaque = params.get("opaque")
        record["digest"] = {
            "uri": params.get("uri"), "qop": params.get("qop"), "nc": params.get("nc"),
            "cnonce": "present" if params.get("cnonce") else None,
            "opaque": (None if opaque is None else
                       "echoed" if opaque == expected_opaque else "wrong"),
            "realm": params.get("realm"), "username": params.get("username"),
        }
        ok = False
        if (mode in ("digest", "digest-qop", "digest-basic") and user is not None and
                password is not None and nonce in self.nonces and
                params.get("username") == user and params.get("realm") == REALM and
                params.get("uri") is not None and params.get("response")):
            ha1 = md5_hex("%s:%s:%s" % (user, REALM, password))
            ha2 = md5_hex("%s:%s" % (method, params["uri"]))
            if mode == "digest-qop":
                if (params.get("qop") == "auth" and params.get("nc") and
                        params.get("cnonce") and opaque == expected_opaque):
                    want = md5_hex("%s:%s:%s:%s:auth:%s" % (ha1, nonce, params["nc"],
                                                            params["cnonce"], ha2))
                    ok = secrets.compare_digest(want, params["response"].lower())
            elif params.get("qop") is None:
                want = md5_hex("%s:%s:%s" % (ha1, nonce, ha2))
                ok = secrets.compare_digest(want, params["response"].lower())
        record["auth_ok"] = bool(ok)
        return bool(ok)

    # --- multicast ---------------------------------------------------------------------
    def make_multicast_sockets_reusable(self, ctx):
        if ctx.sessmedia is None:
            return
        media = ctx.sessmedia.get_media()
        for index in range(media.n_streams()):
            stream = media.get_stream(index)
            for sock in (stream.get_rtp_multicast_socket(Gio.SocketFamily.IPV4),
                         stream.get_rtcp_multicast_socket(Gio.SocketFamily.IPV4)):
                if sock is None:
                    continue
                sock.set_option(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                sock.set_option(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8554, help="0 picks a free port")
    parser.add_argument("--clip-dir", default=os.path.join(os.getcwd(), "clips"))
    parser.add_argument("--clip-seconds", type=int, default=10)
    parser.add_argument("--video-kbps", type=int, default=None,
                        help="video bit rate of H.264 and MPEG-4 clips (default by size)")
    parser.add_argument("--video-noise", action="store_true",
                        help="moving noise in the pictures, so high bit rates are reached")
    parser.add_argument("--user", default=None)
    parser.add_argument("--password", default=None,
                        help="or the environment variable TESTCAM_PASSWORD")
    parser.add_argument("--log", default=None, help="append one JSON line per request here")
    parser.add_argument("--stall-after", type=float, default=None,
                        help="stall each stream this many seconds after its PLAY")
    parser.add_argument("--session-timeout", type=int, default=None,
                        help="state this session timeout (seconds) and enforce it")
    parser.add_argument("--session-refresh", choices=sorted(REFRESHING_METHODS), default="any",
                        help="which requests naming a session renew it")
    parser.add_argument("--expire-after", type=float, default=None,
                        help="end each session this many seconds after its PLAY")
    parser.add_argument("--hold-keep-alive", type=float, default=None,
                        help="hold each keep-alive's reply until the TEARDOWN arrives (at "
                             "most this many seconds); a tunnel whose GET went meanwhile ends")
    parser.add_argument("--multicast-range", default="239.255.42.1-239.255.42.254")
    parser.add_argument("--multicast-iface", default=None)
    parser.add_argument("--make-clips", action="store_true",
                        help="make every clip for --clip-seconds, then exit")
    options = parser.parse_args()
    if options.password is None:
        options.password = os.environ.get("TESTCAM_PASSWORD")

    if options.make_clips:
        for codec in clips.VIDEO_CODECS:
            for size in clips.SIZES:
                clips.make_video(options.clip_dir, codec, size, options.clip_seconds,
                                 options.video_kbps, options.video_noise)
        for kind in ("pcm", "pcmu"):
            clips.make_audio(options.clip_dir, kind, options.clip_seconds)
        return 0

    Gst.init(None)
    camera = TestCamera(options)
    loop = GLib.MainLoop()
    if camera.server.attach(None) == 0:
        print("cannot listen on %s:%d" % (options.address, options.port), file=sys.stderr)
        return 1
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, signum, lambda: loop.quit() or False)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1,
                         lambda: camera.stall_all() or True)
    print("READY rtsp://%s:%d" % (options.address, camera.server.get_bound_port()),
          flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
