#!/usr/bin/env python3
"""The functions that can be on the stack when the game's flow sleeps.

  usage: asyncify_list.py WASM_DIS PROGRAM.wasm LIST_OUT IMPORT...

Asyncify has to instrument every function that may be on the stack while
the page has its turn; by itself it assumes that any call through a pointer
may reach a sleep, which instruments some 40 % of the program and makes it
larger and slower. This reads the call graph of PROGRAM.wasm (linked without
Asyncify, with its function names), has each call through a pointer reach
every function of the table with that call's signature (what a pointer of
that type can point to), except for calls made by the C and C++ libraries
themselves (LibraryCode), and writes the functions that can reach one of the
imports that sleep (the IMPORTs, as Emscripten names them) for
-sASYNCIFY_ONLY=@LIST_OUT: one a line, the characters Emscripten's list
would take apart written as Asyncify's wildcard (which may match a few more,
costing only their instrumentation). The list is made from the program of
the same build, so it follows every change of the code.
"""
import re
import subprocess
import sys

# The names in the disassembly are escaped as \XX; a function's header and its
# calls.
FUNC = re.compile(r'^ \(func \$(\S+)(.*)$')
IMPORT = re.compile(r'^ \(import "[^"]*" "([^"]*)" \(func \$(\S+)(.*)\)\)$')
TYPE = re.compile(r'^ \(type \$(\S+) \(func(.*)\)\)$')
CALL = re.compile(r'\((?:return_)?call \$([^\s)]+)')
INDIRECT = re.compile(r'\((?:return_)?call_indirect (?:\$\S+ )?\(type \$(\S+)\)')
PARAM = re.compile(r'\(param((?: \$\S+)? [^()]*)\)')
RESULT = re.compile(r'\(result ([^()]*)\)')


def Signature(text):
    """(param ...) (result ...) of a header or a type, as a key."""
    params = []
    for p in PARAM.findall(text):
        words = p.split()
        params += words[1:] if words and words[0].startswith('$') else words
    results = []
    for r in RESULT.findall(text):
        results += r.split()
    return ' '.join(params) + ' -> ' + ' '.join(results)


def Unescape(name):
    return re.sub(r'\\([0-9a-f]{2})', lambda m: chr(int(m.group(1), 16)), name)


def LibraryCode(name):
    """Code of the C and C++ libraries, whose calls through pointers reach
    only the library's own functions (streams, locales, the allocator's
    handler, stdio's file operations), never the game: all but std::function,
    which calls what the game gave it."""
    # A template's name may start with its result type.
    head = name.split('(', 1)[0]
    if 'std::__2::function<' in head or 'std::__2::__function::' in head:
        return False
    if 'std::' in head or head.startswith(('__cxxabiv1::', 'operator new', 'operator delete')):
        return True
    # C functions (no parameters in the name) are the C library's, but for
    # the program's entry and the functions the page calls.
    return '(' not in name and name not in ('main', '__main_argc_argv', '__original_main') and \
        not name.startswith('plimbo_')


def ListLine(name):
    # Emscripten turns '.' into ' ' and joins the list with ','; Asyncify
    # splits it again at ',' and joins the parts up to where the brackets
    # balance, which an operator's name (operator<, operator->) never does.
    # Those characters become Asyncify's wildcard; a few of them only
    # (matching tries every way the wildcards can fall).
    name = name.replace('.', '*')
    depth = 0
    for c in name:
        depth += (c in '(<[{') - (c in ')>]}')
    if depth != 0:
        name = re.sub('[<>]', '*', name)
    return name


def main():
    dis, wasm, out, *imports = sys.argv[1:]
    text = subprocess.run([dis, wasm], check=True, capture_output=True, text=True).stdout
    types = {}
    signature = {}  # function -> its signature
    calls = {}  # function -> the functions it calls directly
    indirect = {}  # function -> the signatures it calls through pointers
    table = set()
    sleeping = set()
    current = None
    for line in text.splitlines():
        if line.startswith(' ('):
            current = None
            m = TYPE.match(line)
            if m:
                types[m.group(1)] = Signature(m.group(2))
                continue
            m = IMPORT.match(line)
            if m:
                base, name = m.group(1), m.group(2)
                signature[name] = Signature(m.group(3))
                if any(base == i or name == i or (i.endswith('*') and base.startswith(i[:-1])) for i in imports):
                    sleeping.add(name)
                continue
            m = FUNC.match(line)
            if m:
                current = m.group(1)
                library = LibraryCode(Unescape(current))
                signature[current] = Signature(m.group(2))
                calls[current] = set()
                indirect[current] = set()
                continue
            if line.startswith(' (elem'):
                table.update(re.findall(r'\$(\S+?)(?=[\s)])', line.split(')', 1)[1]))
            continue
        if current is None:
            continue
        for m in CALL.finditer(line):
            calls[current].add(m.group(1))
        if library:
            continue
        for m in INDIRECT.finditer(line):
            indirect[current].add(types.get(m.group(1), m.group(1)))
    if not sleeping:
        sys.exit('asyncify_list.py: none of the imports that sleep is in ' + wasm)
    by_signature = {}
    for f in table:
        by_signature.setdefault(signature.get(f), set()).add(f)
    callers = {}
    for f, targets in calls.items():
        for t in targets:
            callers.setdefault(t, set()).add(f)
        for s in indirect[f]:
            for t in by_signature.get(s, ()):
                callers.setdefault(t, set()).add(f)
    reach = set()
    todo = list(sleeping)
    while todo:
        f = todo.pop()
        for c in callers.get(f, ()):
            if c not in reach:
                reach.add(c)
                todo.append(c)
    with open(out, 'w', encoding='utf-8') as f:
        for name in sorted(ListLine(Unescape(n)) for n in reach):
            f.write(name + '\n')
    print(f'asyncify_list.py: {len(reach)} of {len(calls)} functions can be on the stack of a sleep')


main()
