#!/usr/bin/env python3
"""Checks zt-kav's JSON output against docs/zt-kav.schema.json.

    validate_json.py SCHEMA FILE [DEF]

Every non-empty line of FILE must be one JSON document that the schema
accepts (with DEF, the schema's $defs entry of that name, e.g. "status").
Prints one line per failure and exits 1 when there is any.
"""
import json
import sys

import jsonschema


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    if len(sys.argv) > 3:
        want = dict(schema)
        want.pop("oneOf")
        want["$ref"] = "#/$defs/" + sys.argv[3]
        schema = want
    validator = jsonschema.Draft202012Validator(schema)
    bad = 0
    docs = 0
    with open(sys.argv[2], "rb") as f:
        for n, raw in enumerate(f, 1):
            if not raw.strip():
                continue
            docs += 1
            try:
                doc = json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, ValueError) as e:
                print(f"line {n}: not JSON: {e}")
                bad += 1
                continue
            errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.path))
            for e in errors[:5]:
                print(f"line {n}: {'/'.join(map(str, e.path))}: {e.message[:300]}")
            bad += bool(errors)
    if docs == 0:
        print("no document")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
