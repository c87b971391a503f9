#!/usr/bin/python3
"""The values libxml2's XPath gives (through lxml), for the differential
suite. Reads cases from standard input, one a line: a number, the
document's bytes in hex and the expression in hex (tab-separated; a line
with only the document asks for its well-formedness). Writes one line a
case: the number, a tab and the value in the form the suite compares:

  notwf LINE            the document is not well-formed (libxml2's line)
  wf                    it is (a document-only line)
  error                 the expression failed
  number STRING HEX     libxml2's string of it and the double's bits
  string HEX
  boolean true|false
  nodes N|KIND:INDEX:NAMEHEX:VALUEHEX|...   the first 20 nodes

The parser reads no file and no URL: no network, no DTD loaded; internal
entities are replaced and CDATA joined with the text beside it, as the
data model has it (lxml's defaults besides)."""
import sys
from lxml import etree

MAX_NODES = 20


def hx(s):
    return s.encode("utf-8").hex() if s else "-"


def walk(doc):
    """Every node of the document in document order (namespace nodes left
    out), each with its kind, as (key, kind): key identifies the node as
    lxml hands it back."""
    order = {}
    n = [1]  # the document is 0

    def add(key):
        order[key] = n[0]
        n[0] += 1

    def element(e):
        add(("node", e))
        if isinstance(e.tag, str):
            for name in e.attrib:
                add(("attr", e, name))
            if e.text is not None:
                add(("text", e))
            for c in e:
                element(c)
                if c.tail is not None:
                    add(("tail", c))

    root = doc.getroot()
    top = []
    p = root.getprevious()
    while p is not None:
        top.insert(0, p)
        p = p.getprevious()
    top.append(root)
    p = root.getnext()
    while p is not None:
        top.append(p)
        p = p.getnext()
    for t in top:
        element(t)
    return order


def describe(doc, order, r):
    if isinstance(r, tuple):  # a namespace node
        return "namespace:-:%s:%s" % (hx(r[0] or ""), hx(r[1]))
    if isinstance(r, etree._ElementUnicodeResult) or isinstance(r, str):
        parent = r.getparent()
        if r.is_attribute:
            key = ("attr", parent, r.attrname)
            name = parent.xpath("name(@*[local-name()=$l and namespace-uri()=$u])",
                                l=etree.QName(r.attrname).localname,
                                u=etree.QName(r.attrname).namespace or "")
            return "attribute:%d:%s:%s" % (order[key], hx(name), hx(str(r)))
        key = ("tail", parent) if r.is_tail else ("text", parent)
        return "text:%d:-:%s" % (order[key], hx(str(r)))
    if isinstance(r, etree._Comment):
        return "comment:%d:-:%s" % (order[("node", r)], hx(r.text or ""))
    if isinstance(r, etree._ProcessingInstruction):
        return "pi:%d:%s:%s" % (order[("node", r)], hx(r.target), hx(r.text or ""))
    if isinstance(r, etree._Element):
        name = r.xpath("name()")
        return "element:%d:%s:%s" % (order[("node", r)], hx(name), hx(r.xpath("string()")))
    return "document:0:-:%s" % hx(doc.xpath("string()"))


def main():
    parser = etree.XMLParser(resolve_entities=True, no_network=True, load_dtd=False,
                             strip_cdata=True, huge_tree=False)
    docs = {}
    for line in sys.stdin:
        fields = line.rstrip("\n").split("\t")
        case, data = fields[0], bytes.fromhex(fields[1])
        if data not in docs:
            try:
                d = etree.fromstring(data, parser).getroottree()
                docs[data] = (d, walk(d), None)
            except etree.XMLSyntaxError as e:
                docs[data] = (None, None, e)
        d, order, err = docs[data]
        if err is not None:
            print("%s\tnotwf %d" % (case, err.lineno))
            continue
        if len(fields) < 3:
            print("%s\twf" % case)
            continue
        expr = bytes.fromhex(fields[2]).decode("utf-8")
        # The prefixes the reply itself declares, as the project reads them.
        ns = {}
        for e in d.iter():
            if isinstance(e.tag, str):
                for p, u in e.nsmap.items():
                    if p:
                        ns.setdefault(p, u)
        try:
            r = d.xpath(expr, namespaces=ns)
        except (etree.XPathError, TypeError, ValueError):
            print("%s\terror" % case)
            continue
        if isinstance(r, bool):
            out = "boolean " + ("true" if r else "false")
        elif isinstance(r, float):
            out = "number %s %s" % (d.xpath("string(%s)" % expr, namespaces=ns), r.hex())
        elif isinstance(r, list):
            out = "nodes %d" % len(r)
            for x in r[:MAX_NODES]:
                out += "|" + describe(d, order, x)
        else:
            out = "string " + hx(str(r))
        print("%s\t%s" % (case, out))


main()
