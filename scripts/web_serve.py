#!/usr/bin/env python3
"""Serves a directory of pages on 127.0.0.1 only and prints the address.

usage: web_serve.py DIRECTORY [PORT]
Takes PORT (default 8800) or, when it is taken, the next free one of the ten after it."""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".data": "application/octet-stream"}

    def end_headers(self):
        # Rebuilt pages are fetched again, not taken from the browser's cache.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, fmt, *args):
        pass


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    directory = sys.argv[1]
    first = int(sys.argv[2]) if len(sys.argv) == 3 else 8800
    handler = functools.partial(Handler, directory=directory)
    for port in range(first, first + 11):
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
            break
        except OSError:
            continue
    else:
        sys.exit(f"web_serve.py: ports {first} to {first + 10} are all taken")
    print(f"Kelpa in the browser: http://127.0.0.1:{server.server_address[1]}/", flush=True)
    print("(Ctrl+C stops the server)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
