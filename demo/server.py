#!/usr/bin/python3
"""Local demo console server: HTTPS on loopback, /health with the marker, /console the demo page.

Usage: server.py CERT KEY PORT [REPORT]
With REPORT, the page runs for a script of clicks: it posts where its buttons are and every line
it shows to /report, and the server appends each to the REPORT file, one JSON text a line.
"""
import json
import http.server
import os
import socketserver
import ssl
import sys

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "console.html")
REPORT = sys.argv[4] if len(sys.argv) > 4 else None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("demo server: %s\n" % (fmt % args))

    def send(self, status, body, content_type="text/plain; charset=utf-8", marker=False):
        self.send_response(status)
        if marker:
            self.send_header("X-Vantrel", "1")
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/health":
            return self.send(200, b"ok\n", marker=True)
        if self.path == "/console" or self.path.startswith("/console?"):
            with open(PAGE, "rb") as page:
                body = page.read()
            if REPORT:
                body = body.replace(b'data-script="off"', b'data-script="on"', 1)
            return self.send(200, body, "text/html; charset=utf-8")
        self.send(404, b"not found\n")

    def do_POST(self):
        if self.path != "/report" or not REPORT:
            return self.send(404, b"not found\n")
        text = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        try:
            report = json.loads(text)
        except ValueError:
            return self.send(400, b"not JSON\n")
        with open(REPORT, "a", encoding="utf-8") as log:
            log.write(json.dumps(report, ensure_ascii=False) + "\n")
        self.send(204, b"")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    cert, key, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    server = Server(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stderr.write("demo server: https://localhost:%d/console\n" % port)
    server.serve_forever()


if __name__ == "__main__":
    main()
