#!/usr/bin/env python3
"""Message formats are made only in format lists, so that the window's
catalogue test, which walks every list, sees every format a layer can give:
a TFormat is made nowhere but in TESSAVO_FORMAT_LIST (and expat's, whose
words are expat's own), and every list is one the catalogue test walks.
Prints each breach; exits 1 when there is one."""
import os, re, sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
ROOMS = ['platform', 'zlibhigh', 'reply', 'editor', 'exchange', 'history', 'workspace', 'app', 'tools']
# Where a format may be made other than through a list.
MAKERS = {'platform/streams/Message.h', 'reply/format/ExpatMessages.h'}
WALKER = 'tests/app/WindowWordsTest.cpp'
SOURCE = re.compile(r'\.(cpp|h|hpp|cc)$')
MADE = re.compile(r'\bTFormat\s*[{(]|\bTFormat\s+\w+\s*[{=(]')
LIST = re.compile(r'TESSAVO_FORMAT_LIST\(\s*(\w+)\s*,')

def code(text):
    # Comments and string literals out, so that only code is read.
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    return re.sub(r'"(?:[^"\\\n]|\\.)*"', '""', text)

breaches, lists = [], []
for top in ROOMS:
    for dirpath, _, names in os.walk(os.path.join(ROOT, top)):
        for name in sorted(names):
            if not SOURCE.search(name):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), ROOT)
            with open(os.path.join(ROOT, rel), encoding='utf-8', errors='replace') as f:
                text = code(f.read())
            for n, line in enumerate(text.split('\n'), 1):
                if rel not in MAKERS and MADE.search(line):
                    breaches.append(f'{rel}:{n}: a format made outside a format list: {line.strip()}')
                for m in LIST.finditer(line):
                    if m.group(1) != 'list':
                        lists.append((rel, n, m.group(1)))

with open(os.path.join(ROOT, WALKER), encoding='utf-8') as f:
    walker = f.read()
for rel, n, name in lists:
    if not re.search(r'\b' + name + r'\b', walker):
        breaches.append(f'{rel}:{n}: {name} is not walked by {WALKER}')
if not lists:
    breaches.append('no format list found')

for b in breaches:
    print(b)
sys.exit(1 if breaches else 0)
