#!/usr/bin/env python3
"""Turns the manual's Markdown (a small subset: headings with {#anchors}, paragraphs, lists,
`code` and **bold**) into one HTML page, with nothing but the standard library."""
import html
import re
import sys

STYLE = """body{font-family:sans-serif;max-width:46em;margin:2em auto;padding:0 1em;
line-height:1.45;color:#222}h1,h2{color:#0000c8}code{background:#eef;padding:0 .2em}
nav a{margin-right:1em}"""


def inline(text):
    text = html.escape(text, quote=False)
    text = re.sub(r"`([^`]+)`", r"<code>\1</code>", text)
    return re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", text)


def heading(line):
    level = len(line) - len(line.lstrip("#"))
    text = line[level:].strip()
    match = re.search(r"\s*\{#([A-Za-z0-9_-]+)\}$", text)
    anchor = match.group(1) if match else re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")
    if match:
        text = text[: match.start()]
    return level, anchor, text


def convert(source):
    body, contents, paragraph, items, kind = [], [], [], [], None
    title = "Quorlin"

    def flush():
        nonlocal paragraph, items, kind
        if paragraph:
            body.append("<p>" + inline(" ".join(paragraph)) + "</p>")
        if items:
            body.append(f"<{kind}>" + "".join(f"<li>{inline(i)}</li>" for i in items) + f"</{kind}>")
        paragraph, items, kind = [], [], None

    for raw in source.splitlines():
        line = raw.rstrip()
        list_item = re.match(r"^(-|\d+\.)\s+(.*)$", line)
        if not line:
            flush()
        elif line.startswith("#"):
            flush()
            level, anchor, text = heading(line)
            if level == 1:
                title = text
            else:
                contents.append(f'<a href="#{anchor}">{inline(text)}</a>')
            body.append(f'<h{level} id="{anchor}">{inline(text)}</h{level}>')
        elif list_item:
            if paragraph:
                flush()
            new_kind = "ul" if list_item.group(1) == "-" else "ol"
            if kind not in (None, new_kind):
                flush()
            kind = new_kind
            items.append(list_item.group(2))
        elif items and raw.startswith("   "):
            items[-1] += " " + line.strip()
        else:
            paragraph.append(line.strip())
    flush()
    if body and body[0].startswith("<h1"):
        body.insert(1, "<nav>" + "".join(contents) + "</nav>")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>{html.escape(title)}</title><style>{STYLE}</style></head><body>\n"
            + "\n".join(body) + "\n</body></html>\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-manual.py MANUAL.md OUTPUT.html")
    with open(sys.argv[1], encoding="utf-8") as source:
        page = convert(source.read())
    with open(sys.argv[2], "w", encoding="utf-8") as output:
        output.write(page)


if __name__ == "__main__":
    main()
