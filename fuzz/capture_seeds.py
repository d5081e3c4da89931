#!/usr/bin/env python3
"""Makes the fuzzers' seed corpus from real browser submissions.

Serves, on 127.0.0.1, pages in Shift_JIS that hold the board's editor form
(or a link) and press its button themselves; headless Chromium loads each
page and submits, and the server writes what the browser sent as seeds:
  corpus/request/    the request in the request fuzzer's format: five lines
                     (REQUEST_METHOD, CONTENT_TYPE, CONTENT_LENGTH,
                     QUERY_STRING, SCRIPT_NAME), then the body
  corpus/form_data/  the url-encoded body or query string
  corpus/code_page/  the CP932 bytes of the text field, unescaped

Run it by hand when the seeds should change (needs Debian's chromium):
  python3 fuzz/capture_seeds.py
"""
import hashlib
import html
import os
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCRIPT_NAME = "/cgi-bin/calendar.cgi"

# Texts typed into the editor: what visitors of a Japanese board write.
TEXTS = [
    "こんにちは。\r\n今日は良い天気です。",
    "ｶﾞｷﾞﾊﾟﾋﾟｮﾝ ｱｲｳｴｵ ｳﾞ ｧｨ ﾞﾟ",
    "①②③ Ⅰ Ⅱ ㈱ ㍻ 髙﨑 ～ ∥ － ￢ ∵",
    "<b>太字</b> & y &#128512; &lt;",
    "😀 café naïve ✓ 𠮷野家",
    "",
    "100% + 50% = 150%; a&b=c ?x=1#top",
    "\\ ~ ¥ ‾ 〜 — ‖ − ¢ £ ¬",
    "\r\n先頭が改行\r\n\r\n最後も改行\r\n",
    "'; DROP TABLE Calendar; -- \"quoted\" _under_score_",
    "".join("第%d行 カレンダー形式掲示板の書き込みです。\r\n" % n for n in range(60)),
]
LINKS = ["date=19980720.dat", "month=199807", "month=199813", "date=20240229.dat", ""]

captured = []


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_page(self, body):
        data = body.encode("cp932", "xmlcharrefreplace")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=Shift_JIS")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def capture(self, body):
        path, _, query = self.path.partition("?")
        captured.append({
            "method": self.command,
            "type": self.headers.get("Content-Type", ""),
            "length": self.headers.get("Content-Length", ""),
            "query": query,
            "body": body,
        })
        self.send_page("<html><body>ok</body></html>")

    def do_GET(self):
        if self.path.startswith("/form/"):
            text = TEXTS[int(self.path[6:])]
            self.send_page(
                "<html><head><meta charset=Shift_JIS></head><body>"
                f"<form method=POST action={SCRIPT_NAME}>"
                "<input type=hidden name=hidden value=19980720.dat><p>"
                f"<textarea rows=10 name=S1 cols=80>{html.escape(text)}</textarea></p>"
                "<p><input type=reset value=リセット name=B1> <input type=submit value=送信 name=B2 tabindex=1></p>"
                "</form><script>document.getElementsByName('B2')[0].click()</script></body></html>")
        elif self.path.startswith("/link/"):
            query = LINKS[int(self.path[6:])]
            target = SCRIPT_NAME + ("?" + query if query else "")
            self.send_page(f"<html><body><a href={target}>x</a>"
                           "<script>document.links[0].click()</script></body></html>")
        else:
            self.capture(b"")

    def do_POST(self):
        self.capture(self.rfile.read(int(self.headers.get("Content-Length", "0"))))


def browse(url, profile):
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                    "--virtual-time-budget=3000", "--dump-dom", url],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=False)


def write_seed(directory, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def main():
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    with tempfile.TemporaryDirectory() as profile:
        for n in range(len(TEXTS)):
            browse("%s/form/%d" % (base, n), profile)
        for n in range(len(LINKS)):
            browse("%s/link/%d" % (base, n), profile)
    server.shutdown()

    for r in captured:
        head = "\n".join([r["method"], r["type"], r["length"], r["query"], SCRIPT_NAME]) + "\n"
        write_seed(os.path.join(corpus, "request"), head.encode("latin-1") + r["body"])
        form = r["body"] if r["method"] == "POST" else r["query"].encode("latin-1")
        if form:
            write_seed(os.path.join(corpus, "form_data"), form)
        for name, value in urllib.parse.parse_qsl(r["body"].decode("latin-1"), keep_blank_values=True, encoding="latin-1"):
            if name == "S1" and value:
                write_seed(os.path.join(corpus, "code_page"), value.encode("latin-1"))
    # A page may be submitted more than once; every one must have been.
    distinct = {(r["method"], r["query"], r["body"]) for r in captured}
    print("captured %d distinct submissions" % len(distinct))
    return 0 if len(distinct) == len(TEXTS) + len(LINKS) else 1


if __name__ == "__main__":
    sys.exit(main())
