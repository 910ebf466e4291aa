"""A small HTTP server for the client tests: files of one folder, an echo
of a request's headers, an echo of a multipart POST, and two answers that
end early ("/cut" short of its length, "/nohead" inside its headers).

    python3 echo_server.py PORT FOLDER
"""
import http.server
import json
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=sys.argv[2], **kwargs)

    def log_message(self, *args):
        pass

    def reply(self, code, body, kind="text/plain"):
        data = body.encode("latin-1") if isinstance(body, str) else body
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/headers":
            lines = ["%s: %s" % (k, v) for k, v in self.headers.items()]
            return self.reply(200, "\n".join(lines))
        if self.path == "/cut":
            # promises more than it sends, then closes
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"only this")
            return
        if self.path == "/nohead":
            # closes before its headers end
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n")
            return
        return super().do_GET()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        kind = self.headers.get("Content-Type", "")
        boundary = kind.split("boundary=", 1)[1] if "boundary=" in kind else ""
        parts = []
        for chunk in body.split(b"--" + boundary.encode())[1:]:
            if chunk.startswith(b"--"):
                break
            head, _, content = chunk[2:].partition(b"\r\n\r\n")
            parts.append({"head": head.decode("latin-1"),
                          "size": len(content) - 2,
                          "content": content[:-2].decode("latin-1")})
        answer = {"boundary": boundary, "parts": parts,
                  "closed": body.endswith(("--" + boundary + "--\r\n").encode())}
        return self.reply(200, json.dumps(answer), "application/json")


http.server.ThreadingHTTPServer.allow_reuse_address = True
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
print("ready", flush=True)
server.serve_forever()
