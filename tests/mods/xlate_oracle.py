"""Outside checks for the text translation tests.

  xlate_oracle.py toml DIR     parses every .toml of DIR with tomllib
  xlate_oracle.py sjis TEXT    hex of TEXT in full-width Shift-JIS, per the
                               shift_jis codec (high byte first)
  xlate_oracle.py json FILE    loads FILE with json and prints its type
"""
import json
import pathlib
import sys
import tomllib

# Characters whose Shift-JIS form decodes to a typographic code point rather
# than the full-width ASCII one.
TYPOGRAPHIC = {'"': "\u201d", "'": "\u2019", "-": "\u2212"}


def sjis(text):
    out = b""
    for c in text:
        for candidate in (chr(ord(c) + 0xFEE0), TYPOGRAPHIC.get(c)):
            if candidate is None:
                continue
            try:
                out += candidate.encode("shift_jis")
                break
            except UnicodeEncodeError:
                pass
        else:
            sys.exit(f"no Shift-JIS form for {c!r}")
    return out.hex()


def main():
    what, arg = sys.argv[1], sys.argv[2]
    if what == "toml":
        files = sorted(f for f in pathlib.Path(arg).glob("*.toml") if f.is_file())
        for f in files:
            try:
                tomllib.loads(f.read_text(encoding="utf-8"))
            except tomllib.TOMLDecodeError as e:
                sys.exit(f"{f}: {e}")
        print(len(files))
    elif what == "sjis":
        print(sjis(arg))
    elif what == "json":
        print(type(json.loads(pathlib.Path(arg).read_bytes().decode("utf-8"))).__name__)


main()
