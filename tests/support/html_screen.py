#!/usr/bin/env python3
"""Reads an exported screen page (or a browser's dump of it) on standard input
and checks it strictly: balanced tags, only the page's own elements and
attributes, no script, nothing that fetches (a page, or a fragment: the
style and the grid alone). Prints one JSON object:
{"title": ..., "page": true|false, "rows": [{"text": ..., "colours": ...}, ...]}
where colours holds one hexadecimal digit per character of text (its lc-cN
class), or exits with status 1 and the fault."""
import html.parser
import json
import sys

ALLOWED = {
    "html": {"lang"},
    "head": set(),
    "meta": {"charset", "http-equiv", "content", "name"},
    "title": set(),
    "style": set(),
    "body": set(),
    "div": {"class"},
    "span": {"class"},
}
VOID = {"meta"}


class Fault(Exception):
    pass


class ScreenParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.title = ""
        self.rows = []
        self.row = None
        self.page = False

    def handle_starttag(self, tag, attrs):
        if tag not in ALLOWED:
            raise Fault("element <%s>" % tag)
        for name, value in attrs:
            if name not in ALLOWED[tag]:
                raise Fault("attribute %s on <%s>" % (name, tag))
            if value and ("url(" in value or "javascript:" in value):
                raise Fault("a fetch in %s" % name)
        if tag == "html":
            self.page = True
        if tag in VOID:
            return
        classes = dict(attrs).get("class", "")
        self.stack.append((tag, classes))
        if tag == "div" and classes == "lc-row":
            if self.row is not None:
                raise Fault("a row inside a row")
            self.row = {"text": "", "colours": ""}

    def handle_startendtag(self, tag, attrs):
        if tag not in VOID:
            raise Fault("self-closed <%s>" % tag)
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1][0] != tag:
            raise Fault("</%s> closes nothing open" % tag)
        _, classes = self.stack.pop()
        if tag == "div" and classes == "lc-row":
            self.rows.append(self.row)
            self.row = None

    def colour(self):
        for _, classes in reversed(self.stack):
            for name in classes.split():
                if name.startswith("lc-c") and name[4:].isdigit():
                    return "%x" % int(name[4:])
        return "?"

    def handle_data(self, data):
        if self.stack and self.stack[-1][0] == "title":
            self.title += data
        elif self.row is not None:
            self.row["text"] += data
            self.row["colours"] += self.colour() * len(data)
        elif data.strip() and not (self.stack and self.stack[-1][0] == "style"):
            raise Fault("text outside the rows: %r" % data)

    def handle_comment(self, data):
        raise Fault("a comment")

    def handle_pi(self, data):
        raise Fault("a processing instruction")


def main():
    parser = ScreenParser()
    try:
        parser.feed(sys.stdin.buffer.read().decode("utf-8"))
        parser.close()
        if parser.stack:
            raise Fault("<%s> never closed" % parser.stack[-1][0])
    except (Fault, UnicodeDecodeError) as fault:
        print(fault, file=sys.stderr)
        sys.exit(1)
    shown = {"title": parser.title, "page": parser.page, "rows": parser.rows}
    json.dump(shown, sys.stdout, ensure_ascii=False)


main()
