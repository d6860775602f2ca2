#!/usr/bin/env python3
"""Serves a directory over HTTPS on 127.0.0.1 for the setup's download tests.

Usage: https_server.py <directory> <certificate.pem> <key.pem> [<pause> [<mode>]]

Binds a free port, prints it on one line once the socket listens, then serves until killed.
With a pause (seconds), file bodies go out in 8 KiB pieces with that pause after each one, so
that a client's progress display has something to show on a fast loopback. The mode plays a
faulty server: "hang" sends the headers of a file and then nothing, "truncate" sends half of
its body and closes the connection; "serve" (the default) serves.
Requests are not logged: the tests read only the port from standard output.
"""
import functools
import http.server
import os
import ssl
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    pause = 0.0
    mode = "serve"

    def copyfile(self, source, outputfile):
        if self.mode == "hang":
            outputfile.flush()
            time.sleep(3600)
            return
        if self.mode == "truncate":
            size = os.fstat(source.fileno()).st_size
            outputfile.write(source.read(size // 2))
            outputfile.flush()
            self.close_connection = True
            return
        if not self.pause:
            return super().copyfile(source, outputfile)
        while piece := source.read(8192):
            outputfile.write(piece)
            outputfile.flush()
            time.sleep(self.pause)

    def log_message(self, format, *args):
        pass


def main():
    directory, certificate, key = sys.argv[1:4]
    if len(sys.argv) > 4:
        Handler.pause = float(sys.argv[4])
    if len(sys.argv) > 5:
        Handler.mode = sys.argv[5]
    handler = functools.partial(Handler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True  # a hanging answer does not keep the server from ending
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
