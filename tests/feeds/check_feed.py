#!/usr/bin/python3
"""Reads a feed the board sent with independent parsers and checks it against
what the test saved. Usage: check_feed.py ics|atom FEED EXPECTED.json
ics: EXPECTED maps "yyyymmdd" to the entry's plain text; every event must be
one of them, each once. atom: EXPECTED is a list of [day key, text], newest
change first. Prints the Atom entries' ids, one a line; exits 1 on a fault."""
import json
import re
import sys


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def check_lines(raw):
    if not raw.endswith(b"\r\n"):
        fail("the last line does not end in CR LF")
    for number, line in enumerate(raw.split(b"\r\n")[:-1], 1):
        if len(line) > 75:
            fail(f"line {number} is {len(line)} octets long")
        if b"\n" in line or b"\r" in line:
            fail(f"line {number} holds a bare line break")
        try:
            line.decode("utf-8")
        except UnicodeDecodeError:
            fail(f"line {number} splits a character")


# Debian 12's python3-icalendar (4.0.3) unescapes a TEXT value twice (its
# content-line split already unescapes backslashes), so two backslashes come
# back as one. Values are read here from its unfolded content lines and
# unescaped once, as RFC 5545 3.3.11 says; its own reading must agree
# wherever the text holds no backslash.
def text_values(raw, name):
    import icalendar.parser
    values = []
    for line in icalendar.parser.Contentlines.from_ical(raw.decode("utf-8")):
        if line.startswith(name + ":"):
            value = line[len(name) + 1:]
            values.append(re.sub(r"\\([\\;,nN])", lambda m: "\n" if m.group(1) in "nN" else m.group(1), value))
    return values


def check_ics(raw, expected):
    import datetime
    import icalendar
    check_lines(raw)
    calendar = icalendar.Calendar.from_ical(raw.decode("utf-8"))
    descriptions = text_values(raw, "DESCRIPTION")
    summaries = text_values(raw, "SUMMARY")
    seen = {}
    uids = set()
    for index, event in enumerate(calendar.walk("VEVENT")):
        start = event.decoded("DTSTART")
        if isinstance(start, datetime.datetime) or not isinstance(start, datetime.date):
            fail(f"DTSTART {start!r} is not a date")
        key = start.strftime("%Y%m%d")
        if key in seen:
            fail(f"{key} comes twice")
        text = descriptions[index]
        if "\\" not in text and str(event.get("DESCRIPTION")) != text:
            fail(f"{key}: the parser reads {str(event.get('DESCRIPTION'))!r}, not {text!r}")
        seen[key] = text
        summary = summaries[index]
        if summary != text.split("\n")[0]:
            fail(f"{key}: SUMMARY {summary!r} is not the first line of {text!r}")
        uid = str(event.get("UID"))
        if uid in uids:
            fail(f"UID {uid} comes twice")
        uids.add(uid)
        for name in ("DTSTAMP",):
            if name not in event:
                fail(f"{key}: no {name}")
    if seen != expected:
        fail(f"events {json.dumps(seen, ensure_ascii=False)}\nexpected {json.dumps(expected, ensure_ascii=False)}")


def check_atom(raw, expected):
    import feedparser
    feed = feedparser.parse(raw)
    if feed.bozo:
        fail(f"not well-formed: {feed.bozo_exception}")
    if feed.version != "atom10":
        fail(f"not Atom 1.0: {feed.version}")
    got = []
    ids = []
    for entry in feed.entries:
        links = [link.href for link in entry.links]
        key = next((href.split("?date=")[1] for href in links if "?date=" in href), None)
        got.append([key, entry.content[0].value if entry.get("content") else ""])
        ids.append(entry.id)
        if not entry.get("updated_parsed"):
            fail(f"{entry.id}: no updated")
    if len(set(ids)) != len(ids):
        fail(f"ids repeat: {ids}")
    if got != expected:
        fail(f"entries {json.dumps(got, ensure_ascii=False)}\nexpected {json.dumps(expected, ensure_ascii=False)}")
    print("\n".join(ids))


def main():
    kind, feed_path, expected_path = sys.argv[1:4]
    with open(feed_path, "rb") as f:
        raw = f.read()
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    {"ics": check_ics, "atom": check_atom}[kind](raw, expected)


main()
