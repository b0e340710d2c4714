#!/usr/bin/env python3
"""The runner with --debug-port: the server listens on 127.0.0.1 while the
guest runs and after its last frame, and answers requests.

Usage: runner_debug_port.py RUNNER PROGRAM
"""
import json
import socket
import subprocess
import sys
import time

from debug_client import ask, free_port


def main():
    runner, program = sys.argv[1], sys.argv[2]
    port = free_port()
    proc = subprocess.Popen([runner, "--frames", "3", "--debug-port", str(port), program],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 60
        while True:
            try:
                reply = ask(port, b'{"cmd":"no_such_command","id":12}\n')
                break
            except OSError:
                if time.monotonic() > deadline or proc.poll() is not None:
                    print("the runner's debug server never answered")
                    return 1
                time.sleep(0.05)
        lines = reply.decode().splitlines()
        assert [json.loads(l) for l in lines] == [
            {"id": 12, "ok": False, "error": "unknown command"}], reply
        pong = ask(port, b'{"cmd":"ping","id":3}\n')
        assert json.loads(pong) == {"id": 0, "ok": True, "pong": True, "io_thread": True}, pong
        assert len(pong) == 48, pong
        # The frames are done long before this; the runner still serves.
        time.sleep(0.5)
        assert proc.poll() is None, "the runner left without lingering"
        reply = ask(port, b'{"cmd":"still_there","id":4}\n')
        assert json.loads(reply)["id"] == 4, reply
        with socket.socket() as s:
            s.settimeout(2)
            assert s.connect_ex(("127.0.0.2", port)) != 0, "reachable beyond 127.0.0.1"
        return 0
    finally:
        proc.kill()
        out, _ = proc.communicate()
        if b"debug server LISTENING on 127.0.0.1:%d" % port not in out:
            print("no LISTENING line in the runner's output")
            sys.exit(1)


if __name__ == "__main__":
    sys.exit(main())
