#!/usr/bin/env python3
"""A site's webhook receiver for the tests: takes POSTs on a loopback port and appends
each body, one a line, to a file. --fail N answers the first N with 503 and keeps
nothing of them, as a receiver that is down would. Prints "ready PORT" once it listens."""
import argparse
import http.server
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--out", required=True)
parser.add_argument("--fail", type=int, default=0)
parser.add_argument("--port", type=int, default=0)
args = parser.parse_args()
left_to_fail = args.fail


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global left_to_fail
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if left_to_fail > 0:
            left_to_fail -= 1
            self.send_response(503)
            self.end_headers()
            return
        with open(args.out, "ab") as out:
            out.write(body.replace(b"\n", b" ") + b"\n")
        self.send_response(204)
        self.end_headers()

    def log_message(self, *_):
        pass


server = http.server.HTTPServer(("127.0.0.1", args.port), Handler)
print("ready", server.server_address[1], flush=True)
server.serve_forever()
