#!/usr/bin/env python3
"""The layers' rules, read from the code: every quoted include names its
folder from the project root, no file includes a header of a room above its
own (or of another room on its floor), and Qt is used only in app/ and
editor/view/. Prints each breach; exits 1 when there is one."""
import os, re, sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))

# Floors from the bottom up; a room may include its own floor's headers only
# from itself.
FLOORS = [
    ['platform'],
    ['zlibhigh'],
    ['reply'],
    ['editor', 'exchange'],
    ['history'],
    ['workspace'],
    ['app', 'tools'],
]
FLOOR = {room: i for i, rooms in enumerate(FLOORS) for room in rooms}
QT_ROOMS = ('app/', 'editor/view/')
SOURCE = re.compile(r'\.(cpp|h|hpp|cc|c)$')
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r'^\s*#\s*include\s+<(Q[A-Za-z]+|qt[^>]*)(\.h)?>')

def room(path):
    return path.split('/', 1)[0]

breaches = []
for top in FLOOR:
    for dirpath, _, names in os.walk(os.path.join(ROOT, top)):
        for name in sorted(names):
            if not SOURCE.search(name):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, ROOT)
            with open(full, encoding='utf-8', errors='replace') as f:
                for n, line in enumerate(f, 1):
                    m = QUOTED.match(line)
                    if m:
                        inc = m.group(1)
                        if not os.path.isfile(os.path.join(ROOT, inc)):
                            breaches.append(f'{rel}:{n}: "{inc}" does not name a file from the project root')
                            continue
                        a, b = room(rel), room(inc)
                        if b not in FLOOR:
                            breaches.append(f'{rel}:{n}: "{inc}" is outside every room')
                        elif a != b and FLOOR[b] >= FLOOR[a]:
                            breaches.append(f'{rel}:{n}: {a}/ includes "{inc}" of {b}/, which is not below it')
                    elif ANGLED.match(line) and not rel.startswith(QT_ROOMS):
                        breaches.append(f'{rel}:{n}: Qt outside app/ and editor/view/: {line.strip()}')

for b in breaches:
    print(b)
sys.exit(1 if breaches else 0)
