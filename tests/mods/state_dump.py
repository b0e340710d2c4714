"""Reads a state.toml with tomllib and prints every value as one line of
hexadecimal UTF-8, so the test can compare it with what was saved."""
import sys
import tomllib

with open(sys.argv[1], "rb") as f:
    data = tomllib.load(f)
print("format_version", data["format_version"])
for p in data.get("package", []):
    print("package", p["id"].encode().hex(), p.get("version", "").encode().hex(), p.get("enabled", "-"))
    for k, v in sorted(p.get("values", {}).items()):
        print(" value", k.encode().hex(), v.encode().hex())
for f in data.get("feature", []):
    print("feature", f["package_id"].encode().hex(), f["id"].encode().hex(), f["enabled"])
    for table in ("values", "resources"):
        for k, v in sorted(f.get(table, {}).items()):
            print(" " + table, k.encode().hex(), v.encode().hex())
