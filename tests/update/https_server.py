#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the transport tests.

Makes a self-signed certificate for the given subject-alternative name in the
folder, listens on a free port of 127.0.0.1 only, writes the port to
<folder>/port and answers by the path's folders:
  /ok        200 with a short reply
  /big       200 with 70 KiB
  /hang      never answers
  /redirect  302 to a plain http address
  /missing   404
"""
import http.server
import os
import ssl
import subprocess
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.split("?")[0].split("/")
        if "hang" in parts:
            time.sleep(60)
            return
        if "redirect" in parts:
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/ok" % self.server.server_port)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "missing" in parts:
            body, status = b"latestversion=9.9.9\n", 404
        elif "big" in parts:
            body, status = b"info=" + b"x" * (70 * 1024) + b"\n", 200
        else:
            body, status = ("latestversion=9.9.9\ninfo=" + self.path + "\n").encode(), 200
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class QuietServer(http.server.ThreadingHTTPServer):
    # Clients that give up (refused certificates, capped replies) are expected.
    def handle_error(self, request, client_address):
        pass


def main():
    folder, san = sys.argv[1], sys.argv[2]
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=amplora-test", "-addext", "subjectAltName=" + san,
                    "-keyout", key, "-out", cert], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = QuietServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(server.server_port))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
