"""Parses every .toml file of a folder with tomllib; fails on the first error."""
import pathlib
import sys
import tomllib

files = sorted(pathlib.Path(sys.argv[1]).glob("*.toml"))
if not files:
    sys.exit("no manifests in " + sys.argv[1])
for f in files:
    try:
        tomllib.loads(f.read_text(encoding="utf-8"))
    except tomllib.TOMLDecodeError as e:
        sys.exit(f"{f}: {e}")
print(f"{len(files)} manifests parse")
