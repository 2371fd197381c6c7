#!/usr/bin/env python3
"""A site's webhook receiver for the tests: takes POSTs on a loopback port and appends
each body, one a line, to a file. --fail N answers the first N with 503 and keeps
nothing of them, as a receiver that is down would. --kind dingtalk|wecom|feishu plays a
group bot: the body must be the bot's own text message, and with --secret the request
must carry the bot's signature (DingTalk: timestamp and sign in the query; Feishu: in
the body), else it answers 200 with the bot's error code and keeps nothing, as the bots
do. Prints "ready PORT" once it listens."""
import argparse
import base64
import hashlib
import hmac
import http.server
import json
import time
import urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("--out", required=True)
parser.add_argument("--fail", type=int, default=0)
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--kind", default="json")
parser.add_argument("--secret", default="")
args = parser.parse_args()
left_to_fail = args.fail


def hmac_b64(key, message):
    return base64.b64encode(hmac.new(key.encode(), message.encode(), hashlib.sha256).digest()).decode()


def refused(path, body):
    """Why a bot would refuse the request; None when it takes it."""
    try:
        doc = json.loads(body)
    except ValueError:
        return "not json"
    if args.kind in ("dingtalk", "wecom"):
        if doc.get("msgtype") != "text" or not isinstance(doc.get("text", {}).get("content"), str):
            return "not a text message"
    if args.kind == "feishu":
        if doc.get("msg_type") != "text" or not isinstance(doc.get("content", {}).get("text"), str):
            return "not a text message"
    if not args.secret:
        return None
    if args.kind == "dingtalk":
        query = urllib.parse.parse_qs(urllib.parse.urlparse(path).query)
        stamp = query.get("timestamp", [""])[0]
        if not stamp or abs(int(stamp) - time.time() * 1000) > 3600 * 1000:
            return "timestamp"
        if query.get("sign", [""])[0] != hmac_b64(args.secret, stamp + "\n" + args.secret):
            return "sign not match"
    if args.kind == "feishu":
        stamp = doc.get("timestamp", "")
        if not stamp or abs(int(stamp) - time.time()) > 3600:
            return "timestamp"
        if doc.get("sign") != hmac_b64(stamp + "\n" + args.secret, ""):
            return "sign not match"
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global left_to_fail
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if left_to_fail > 0:
            left_to_fail -= 1
            self.send_response(503)
            self.end_headers()
            return
        why = refused(self.path, body) if args.kind != "json" else None
        if why is None:
            with open(args.out, "ab") as out:
                out.write(body.replace(b"\n", b" ") + b"\n")
        if args.kind == "json":
            self.send_response(204)
            self.end_headers()
            return
        code = "code" if args.kind == "feishu" else "errcode"
        message = "msg" if args.kind == "feishu" else "errmsg"
        answer = {code: 0, message: "ok"} if why is None else {code: 310000, message: why}
        data = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *_):
        pass


server = http.server.HTTPServer(("127.0.0.1", args.port), Handler)
print("ready", server.server_address[1], flush=True)
server.serve_forever()
