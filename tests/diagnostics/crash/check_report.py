"""Loads a last-run report with the json module and prints, one per line,
the JSON text of each Python expression given (the report is `d`).
Exit status 2 when the file is not valid JSON."""
import json
import sys

try:
    with open(sys.argv[1], encoding="utf-8") as f:
        d = json.load(f)
except (OSError, ValueError) as e:
    print("invalid report: %s" % e)
    sys.exit(2)
for expr in sys.argv[2:]:
    print(json.dumps(eval(expr)))
