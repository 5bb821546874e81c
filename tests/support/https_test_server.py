#!/usr/bin/python3
"""A small HTTPS server on 127.0.0.1 for tests of the network clients.

It makes its own certificate authority and server certificate at start, reports every
connection, request and close on stdout as one JSON object per line, and takes rules
on stdin, one JSON object per line, that make it answer, redirect, stall, drop the
connection or answer hugely. It stops when stdin closes. /work/notes/https-test-server.md
(and tests/support/HttpsTestServer.h, its C++ driver) describe the protocol.

Run it with Debian's /usr/bin/python3: only the standard library is used.
"""

import argparse
import base64
import http.server
import json
import os
import re
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

_print_lock = threading.Lock()


def report(event, **fields):
    fields["event"] = event
    line = json.dumps(fields, separators=(",", ":"))
    with _print_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_authority(directory, name):
    key = os.path.join(directory, name + "-key.pem")
    certificate = os.path.join(directory, name + ".pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=Quillvane test " + name,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    return key, certificate


def make_certificates(directory):
    """A CA the client trusts, a server certificate for 127.0.0.1 signed by it, and a
    second CA that signed nothing the server shows (for TLS failures)."""
    authority_key, authority = make_authority(directory, "ca")
    _, other_authority = make_authority(directory, "other-ca")
    server_key = os.path.join(directory, "server-key.pem")
    server_request = os.path.join(directory, "server.csr")
    server_certificate = os.path.join(directory, "server.pem")
    extensions = os.path.join(directory, "server.ext")
    with open(extensions, "w", encoding="ascii") as file:
        file.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                   "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", server_key, "-out", server_request, "-subj", "/CN=127.0.0.1")
    openssl("x509", "-req", "-in", server_request, "-CA", authority, "-CAkey", authority_key,
            "-CAcreateserial", "-out", server_certificate, "-days", "2", "-extfile", extensions)
    return authority, other_authority, server_certificate, server_key


class Rules:
    """Rules by path prefix; the newest matching rule wins. A rule with "times" applies
    to that many requests and is then forgotten."""

    def __init__(self):
        self._lock = threading.Lock()
        self._rules = []
        self._released = threading.Condition(self._lock)
        self._release_generation = 0

    def add(self, rule):
        with self._lock:
            self._rules.insert(0, dict(rule))

    def clear(self):
        with self._lock:
            self._rules.clear()

    def take(self, path):
        with self._lock:
            for rule in self._rules:
                if path.startswith(rule.get("path", "/")):
                    if "times" in rule:
                        rule["times"] -= 1
                        if rule["times"] <= 0:
                            self._rules.remove(rule)
                    return dict(rule)
        return {"action": "status", "status": 200}

    def release(self):
        with self._lock:
            self._release_generation += 1
            self._released.notify_all()

    def generation(self):
        with self._lock:
            return self._release_generation

    def wait_release(self, generation, timeout):
        with self._lock:
            self._released.wait_for(lambda: self._release_generation != generation, timeout)
            return self._release_generation != generation


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillvaneTestServer"
    sys_version = ""

    def setup(self):
        self.connection_id = self.server.next_connection_id()
        report("connection", id=self.connection_id)
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError) as error:
            report("tls-failed", id=self.connection_id, reason=str(error))
            self.request.close()
            raise
        super().setup()

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            report("closed", id=self.connection_id)

    def log_message(self, format, *args):
        pass

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _handle(self):
        body = self._read_body()
        path = self.path
        report("request", id=self.connection_id, method=self.command, path=path,
               headers={key.lower(): value for key, value in self.headers.items()},
               body=base64.b64encode(body).decode("ascii"))
        rule = self.server.rules.take(path)
        action = rule.get("action", "status")
        getattr(self, "_" + action.replace("-", "_"))(rule)

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = _handle

    def _answer(self, status, body, headers=None):
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def _status(self, rule):
        """The body is "body" as UTF-8 text, or the bytes of the file "file"."""
        headers = dict(rule.get("headers", {}))
        headers.setdefault("Content-Type", "application/json")
        if "file" in rule:
            with open(rule["file"], "rb") as file:
                body = file.read()
        else:
            body = rule.get("body", "{}").encode("utf-8")
        self._answer(rule.get("status", 200), body, headers)

    def _redirect(self, rule):
        self._answer(rule.get("status", 302), b"", {"Location": rule.get("location", "/elsewhere"),
                                                     "Set-Cookie": "followed=1; Path=/"})

    def _stall(self, rule):
        """Answers nothing until released (then 200) or until the client goes away."""
        generation = self.server.rules.generation()
        deadline = time.monotonic() + rule.get("seconds", 120)
        while time.monotonic() < deadline:
            if self.server.rules.wait_release(generation, 0.05):
                self._answer(rule.get("status", 200), b"{}")
                return
            if self._client_closed():
                report("client-closed", id=self.connection_id)
                self.close_connection = True
                return
        self.close_connection = True

    def _client_closed(self):
        readable, _, _ = select.select([self.request], [], [], 0)
        if not readable:
            return False
        try:
            return self.request.recv(1) == b""
        except ssl.SSLWantReadError:
            return False
        except (ssl.SSLError, OSError):
            return True

    def _drop(self, rule):
        self.close_connection = True
        self.request.shutdown(socket.SHUT_RDWR)

    def _huge(self, rule):
        """A body of "bytes" bytes, sent in blocks, with its length declared unless
        "chunked" is set; stops when the client goes away."""
        size = rule.get("bytes", 64 * 1024 * 1024)
        self.send_response(rule.get("status", 200))
        self.send_header("Content-Type", "application/octet-stream")
        if rule.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        block = b"x" * 65536
        sent = 0
        try:
            while sent < size:
                part = block[: min(len(block), size - sent)]
                if rule.get("chunked"):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                else:
                    self.wfile.write(part)
                sent += len(part)
            if rule.get("chunked"):
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (ConnectionError, ssl.SSLError, OSError):
            report("client-closed", id=self.connection_id)
            self.close_connection = True

    def _trickle(self, rule):
        """Declares "bytes" bytes and sends one every "interval" seconds: never idle,
        never done."""
        size = rule.get("bytes", 1000)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        try:
            for _ in range(size):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(rule.get("interval", 0.2))
        except (ConnectionError, ssl.SSLError, OSError):
            report("client-closed", id=self.connection_id)
        self.close_connection = True

    def _file(self, rule):
        """Serves the bytes of "file", from the byte a "Range: bytes=N-" header names
        (206) unless "ignoreRange" is set. "rate" limits the bytes sent per second;
        "dropAfter" closes the connection after that many bytes of the body, and
        "stallAfter" stops sending there and waits until the client goes away."""
        size = os.path.getsize(rule["file"])
        first = 0
        requested = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range") or "")
        if requested and not rule.get("ignoreRange"):
            first = int(requested.group(1))
            if first >= size:
                self._answer(416, b"", {"Content-Range": "bytes */%d" % size})
                return
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, size - 1, size))
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(size - first))
        self.end_headers()
        rate = rule.get("rate", 0)
        block = max(1024, min(65536, rate // 20)) if rate else 65536
        cut = rule.get("dropAfter", rule.get("stallAfter"))
        sent = 0
        started = time.monotonic()
        try:
            with open(rule["file"], "rb") as file:
                file.seek(first)
                while True:
                    wanted = block if cut is None else min(block, cut - sent)
                    part = file.read(wanted) if wanted > 0 else b""
                    if not part:
                        break
                    self.wfile.write(part)
                    sent += len(part)
                    if rate:
                        self.wfile.flush()
                        ahead = sent / rate - (time.monotonic() - started)
                        if ahead > 0:
                            time.sleep(ahead)
            self.wfile.flush()
        except (ConnectionError, ssl.SSLError, OSError):
            report("client-closed", id=self.connection_id)
            self.close_connection = True
            return
        if "dropAfter" in rule:
            self._drop(rule)
        elif "stallAfter" in rule:
            self._wait_for_client_to_go(rule.get("seconds", 120))

    def _wait_for_client_to_go(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self._client_closed():
                report("client-closed", id=self.connection_id)
                break
            time.sleep(0.05)
        self.close_connection = True

    def _malformed(self, rule):
        self.wfile.write(rule.get("raw", "NOT HTTP AT ALL\r\n\x00\xff\r\n\r\n").encode("latin-1"))
        self.wfile.flush()
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, context, rules):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.rules = rules
        self._connections = 0
        self._lock = threading.Lock()

    def next_connection_id(self):
        with self._lock:
            self._connections += 1
            return self._connections

    def get_request(self):
        connection, address = self.socket.accept()
        # The handshake runs in the connection's thread, so a client that stalls it
        # holds up nobody else.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass


def read_commands(server):
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command = json.loads(line)
        if "rule" in command:
            server.rules.add(command["rule"])
        if command.get("clear"):
            server.rules.clear()
        if command.get("release"):
            server.rules.release()
        report("ok", sequence=command.get("sequence", 0))
    server.shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--directory", required=True, help="where the certificates are written")
    arguments = parser.parse_args()

    authority, other_authority, certificate, key = make_certificates(arguments.directory)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(certificate, key)
    context.set_alpn_protocols(["http/1.1"])

    server = Server(context, Rules())
    report("listening", port=server.server_address[1], ca=authority, otherCa=other_authority)
    threading.Thread(target=read_commands, args=(server,), daemon=True).start()
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
