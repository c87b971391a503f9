#!/usr/bin/python3
"""Reads JUnit reports back as a CI server would, for the differential
suite. The first argument is the schema (junit-10.xsd). Reads cases from
standard input, one a line: a number, the path of a report, and the raw
bytes (hex, '-' for none) that were put into the report's suite name, its
one test case's name and that case's failure message and detail. Writes one
line a case: the number, a tab, and "ok" or what is wrong.

A report must be well-formed XML 1.0 (lxml, strict), valid against the
schema (xmlschema, which reads no network: the schema imports nothing), and
carry the values as this reference decodes them: UTF-8 with each invalid
sequence replaced by U+FFFD (Python's own decoder, which follows Unicode's
recommendation), each character XML 1.0 does not allow replaced too; the
message cut to 200 characters (197 and "...") on one line."""
import re
import sys

import xmlschema
from lxml import etree

NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")
MESSAGE_CHARS = 200


def text(raw):
    return NOT_XML.sub("\ufffd", raw.decode("utf-8", "replace"))


def attribute(value):
    # What an XML reader makes of an attribute's line ends and blanks.
    value = value.replace("\r\n", "\n").replace("\r", "\n")
    return re.sub("[\t\n]", " ", value)


def message(raw):
    # Cut by characters, then put on one line: each CR and LF a space.
    t = text(raw)
    if len(t) > MESSAGE_CHARS:
        t = t[: MESSAGE_CHARS - 3] + "..."
    return attribute(t.replace("\r", " ").replace("\n", " "))


def content(raw):
    return text(raw).replace("\r\n", "\n").replace("\r", "\n")


def main():
    schema = xmlschema.XMLSchema(sys.argv[1])
    for line in sys.stdin:
        number, path, raw = line.rstrip("\n").split("\t")
        raw = b"" if raw == "-" else bytes.fromhex(raw)
        try:
            with open(path, "rb") as f:
                data = f.read()
            parser = etree.XMLParser(resolve_entities=False, no_network=True, recover=False)
            root = etree.fromstring(data, parser)
            errors = [str(e.reason) for e in schema.iter_errors(data.decode("utf-8"))]
            if errors:
                print("%s\tnot valid: %s" % (number, errors[0]))
                continue
            case = root.find("testcase")
            failure = case.find("failure")
            got = {
                "suite name": root.get("name"),
                "classname": case.get("classname"),
                "case name": case.get("name"),
                "message": failure.get("message"),
                "detail": failure.text or "",
            }
            want = {
                "suite name": attribute(text(raw)),
                "classname": attribute(text(raw)),
                "case name": attribute(text(raw)),
                "message": message(raw),
                "detail": content(raw),
            }
            wrong = [k for k in want if got[k] != want[k]]
            if wrong:
                k = wrong[0]
                print("%s\t%s: got %r, want %r" % (number, k, got[k], want[k]))
            else:
                print("%s\tok" % number)
        except Exception as e:  # the report could not be read at all
            print("%s\tnot read: %s" % (number, e))
        sys.stdout.flush()


main()
