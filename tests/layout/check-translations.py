#!/usr/bin/env python3
"""The window's texts are written one way: tr() (or a QT_TR_NOOP mark) over
Turkish source texts, so that lupdate finds every one and a translation file
is all another language needs. lupdate is run over app/ and editor/view/;
every string literal there that holds a letter and a character beyond ASCII
(written as UTF-8 or as escapes) must be a source text it found, but for the
texts the system fixes, which stay the same in every language. Every entry
of the messages' catalogue must be found in the context TMessage. Prints each
breach; exits 1 when there is one."""
import os, re, shutil, subprocess, sys, tempfile, unicodedata
import xml.etree.ElementTree as ET

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
FOLDERS = ['app', 'editor/view']
# Fixed by the system's description: its caption, panel headers and button,
# and the start-up box; byte for byte in every language.
FIXED = {'Tessavo - XML Api Test', 'XML Data', 'Gelen Data', 'XML Gönder', 'Application Error'}
# The endings Turkish grammar puts after a number (CountWithPossessive): a
# rule of the Turkish wording, not words to translate.
GRAMMAR = {'ü', 'sı', 'ı'}
CATALOGUE = 'app/main/WindowWords.cpp'

def lupdate():
    for p in [shutil.which('lupdate'), '/usr/lib/qt6/bin/lupdate', '/usr/lib/qt6/libexec/lupdate']:
        if p and os.path.exists(p):
            return p
    print('lupdate not found (qt6-l10n-tools)')
    sys.exit(1)

def extracted():
    with tempfile.TemporaryDirectory() as tmp:
        ts = os.path.join(tmp, 'window.ts')
        run = subprocess.run([lupdate(), '-silent', '-I', ROOT, '-source-language', 'tr_TR']
                             + [os.path.join(ROOT, f) for f in FOLDERS] + ['-ts', ts],
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            print(run.stdout + run.stderr)
            sys.exit(1)
        found = set()
        for context in ET.parse(ts).getroot().iter('context'):
            name = context.findtext('name')
            for m in context.iter('message'):
                found.add((name, m.findtext('source')))
        return found

ESCAPE = re.compile(r'\\(x[0-9A-Fa-f]{1,2}|[0-7]{1,3}|.)', re.S)
SIMPLE = {'n': b'\n', 't': b'\t', 'r': b'\r', '"': b'"', "'": b"'", '\\': b'\\', '?': b'?', 'a': b'\a', 'b': b'\b',
          'f': b'\f', 'v': b'\v'}

def decode(body):
    out, at = bytearray(), 0
    for m in ESCAPE.finditer(body):
        out += body[at:m.start()].encode('utf-8')
        e = m.group(1)
        if e[0] == 'x':
            out.append(int(e[1:], 16))
        elif e[0].isdigit():
            out.append(int(e, 8) & 0xFF)
        else:
            out += SIMPLE.get(e, e.encode('utf-8'))
        at = m.end()
    out += body[at:].encode('utf-8')
    return bytes(out)

TOKEN = re.compile(r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"|\'(?:[^\'\\\n]|\\.)+\'|//[^\n]*|/\*.*?\*/', re.S)

def literals(text):
    """The string literals of C++ code, adjacent ones joined, with their lines."""
    pieces = [m for m in TOKEN.finditer(text) if m.group(0).endswith('"') and m.group(1) is not None]
    i = 0
    while i < len(pieces):
        j, body = i, pieces[i].group(1)
        while j + 1 < len(pieces) and text[pieces[j].end():pieces[j + 1].start()].strip() == '':
            j += 1
            body += pieces[j].group(1)
        yield text.count('\n', 0, pieces[i].start()) + 1, body
        i = j + 1

def worded(s):
    return any(ord(c) > 127 for c in s) and any(unicodedata.category(c).startswith('L') for c in s)

found = extracted()
sources = {s for _, s in found}
breaches = []
for folder in FOLDERS:
    for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
        for name in sorted(names):
            if not re.search(r'\.(cpp|h)$', name):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), ROOT)
            with open(os.path.join(ROOT, rel), encoding='utf-8') as f:
                for line, body in literals(f.read()):
                    raw = decode(body)
                    try:
                        s = raw.decode('utf-8')
                    except UnicodeDecodeError:
                        breaches.append(f'{rel}:{line}: bytes that are not UTF-8 in a window text: "{body}"')
                        continue
                    if worded(s) and s not in sources and s not in FIXED and s not in GRAMMAR:
                        breaches.append(f'{rel}:{line}: not a tr() text: "{s}"')

with open(os.path.join(ROOT, CATALOGUE), encoding='utf-8') as f:
    catalogue = re.findall(r'QT_TRANSLATE_NOOP\("TMessage",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)', f.read())
if len(catalogue) < 100:
    breaches.append(f'{CATALOGUE}: only {len(catalogue)} catalogue entries read')
for entry in catalogue:
    s = decode(''.join(re.findall(r'"((?:[^"\\]|\\.)*)"', entry))).decode('utf-8')
    if ('TMessage', s) not in found:
        breaches.append(f'{CATALOGUE}: lupdate does not find "{s}" in the context TMessage')

for b in breaches:
    print(b)
sys.exit(1 if breaches else 0)
