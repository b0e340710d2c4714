"""A client of the debug server for the tests: a free loopback port, and one
request line sent on its own connection with the reply read until the
server closes it."""
import socket


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask(port, line):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(line)
        data = b""
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                return data
            data += chunk


def one_reply(port, request):
    """Sends one request (a dict) and returns its only reply line as JSON."""
    import json
    lines = [json.loads(l) for l in ask(port, (json.dumps(request) + "\n").encode())
             .decode().splitlines()]
    assert len(lines) == 1, lines
    return lines[0]


def check(got, want, what):
    if got != want:
        raise AssertionError("%s: got %r, want %r" % (what, got, want))


def wait_for_word(port, proc, addr, hex_word, seconds=60):
    """Polls read_ram until the runner serves the word; False when the runner
    ended or the time ran out."""
    import time
    deadline = time.monotonic() + seconds
    while True:
        try:
            if one_reply(port, {"cmd": "read_ram", "id": 1, "addr": addr, "len": 4})["hex"] \
                    == hex_word:
                return True
        except OSError:
            pass
        if time.monotonic() > deadline or proc.poll() is not None:
            return False
        time.sleep(0.05)


def start_runner(runner, program, prefix):
    """Starts the runner on the program for three frames with the debug port
    open, in a new scratch folder; returns (port, folder, process)."""
    import subprocess
    import tempfile
    port = free_port()
    work = tempfile.mkdtemp(prefix=prefix)
    proc = subprocess.Popen([runner, "--frames", "3", "--debug-port", str(port), program],
                            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return port, work, proc
