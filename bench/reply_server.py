#!/usr/bin/python3
"""A loopback HTTP server for the window benches: answers every request
with the bytes of one file (a whole HTTP reply, head and body), read by the
kernel straight from the file, then closes the connection.

  reply_server.py make KIND BYTES OUT   writes a reply file:
      plain-crlf, plain-lf  a text/xml body of BYTES bytes in 100-byte lines
      gzip-lines            the same with LF breaks, gzip-compressed
      gzip-oneline          a body of BYTES bytes on one line, gzip-compressed
  reply_server.py serve FILE            serves it on a free port of
      127.0.0.1; the first line printed is "listening on 127.0.0.1:PORT",
      then "sent N" after each reply
"""
import gzip
import os
import socket
import sys


def lines(size, brk):
    # 100 bytes a line, break included; the numbers make it pack like a
    # real user list rather than a repeated block.
    out = bytearray(b'<?xml version="1.0" encoding="ISO-8859-9"?>' + brk)
    width = 100 - len(brk)
    i = 0
    while len(out) < size:
        rec = b'<Kullanici id="%08d"><Ad>Ay\xfee %d</Ad><EPosta>k%d@ornek.com.tr</EPosta></Kullanici>' % (
            i, i % 9973, i)
        out += rec[:width].ljust(width) + brk
        i += 1
    del out[size:]
    return bytes(out)


def one_line(size):
    out = bytearray(b'<?xml version="1.0" encoding="ISO-8859-9"?><Tessavo>')
    i = 0
    while len(out) < size:
        out += b'<Kullanici id="%08d" aktif="E"><Ad>Ay\xfee %d</Ad><EPosta>k%d@ornek.com.tr</EPosta></Kullanici>' % (
            i, i % 9973, i)
        i += 1
    del out[size - 10:]
    out += b'</Tessavo>'
    return bytes(out)


def make(kind, size, path):
    if kind == 'plain-crlf':
        body, ctype = lines(size, b'\r\n'), b'text/xml'
    elif kind == 'plain-lf':
        body, ctype = lines(size, b'\n'), b'text/xml'
    elif kind == 'gzip-lines':
        body, ctype = gzip.compress(lines(size, b'\n'), 6), b'application/x-gzip'
    elif kind == 'gzip-oneline':
        body, ctype = gzip.compress(one_line(size), 6), b'application/x-gzip'
    else:
        sys.exit('unknown kind ' + kind)
    with open(path, 'wb') as f:
        f.write(b'HTTP/1.0 200 OK\r\nContent-Type: ' + ctype + b'\r\nContent-Length: %d\r\n\r\n' % len(body))
        f.write(body)


def serve(path):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(('127.0.0.1', 0))
    srv.listen(4)
    print('listening on 127.0.0.1:%d' % srv.getsockname()[1], flush=True)
    size = os.path.getsize(path)
    while True:
        conn, _ = srv.accept()
        with conn:
            data = b''
            while b'\r\n\r\n' not in data:
                more = conn.recv(65536)
                if not more:
                    break
                data += more
            head, _, rest = data.partition(b'\r\n\r\n')
            length = 0
            for line in head.split(b'\r\n')[1:]:
                name, _, value = line.partition(b':')
                if name.strip().lower() == b'content-length':
                    length = int(value.strip())
            while len(rest) < length:
                more = conn.recv(65536)
                if not more:
                    break
                rest += more
            with open(path, 'rb') as f:
                sent = 0
                while sent < size:
                    n = os.sendfile(conn.fileno(), f.fileno(), sent, size - sent)
                    if n == 0:
                        break
                    sent += n
            conn.shutdown(socket.SHUT_WR)
            print('sent %d' % sent, flush=True)


if __name__ == '__main__':
    if len(sys.argv) == 5 and sys.argv[1] == 'make':
        make(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == 'serve':
        serve(sys.argv[2])
    else:
        sys.exit(__doc__)
