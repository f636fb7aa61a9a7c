#!/usr/bin/env python3
"""check_doc_names.py SOURCE_DIR DOC...

Fails when a page names a file, a member or a function that the sources do
not have, so that a rename cannot leave the pages behind. What counts as a
name, in backticks, and in fenced blocks where noted:

  a path        `ftp/CommandChannel.cpp`, `plugin/SessionTable.*`, `tests/layers`:
                its first part is a top-level entry of the tree; it must
                exist (as a file or a folder; `*` as in a shell).
  a file name   `exports.cpp`, `_win.cpp`: some file of the tree has that
                name or ends with it.
  Scope::name   `CMain::FsGetFile`, `process_reactor::reactor()`: defined
                (`Scope::name(` on a line of its own, not indented), or
                declared in a header that opens `class`, `struct` or
                `namespace` Scope.
  a member      `mChannel`: declared in a header (`mChannel;`, `mChannel =`,
                `mChannel{`).
  a type        `DownloadTarget`, `DataConnectorOf<...>` (two capitals or
                more): declared as a class, struct, enum, alias, namespace,
                function or variable (`MonthTable`).
  a function    `startAce()`: declared in a header or defined in a source.

Fenced blocks (the pictures of the roads) are read word by word with the
same rules. Anything else (commands, options, texts, file names of other
programs, words in capitals) is left alone.
"""
import fnmatch
import os
import re
import sys

SOURCE_EXTENSIONS = ('.h', '.cpp')
FILE_NAME = re.compile(r'^[\w.+-]*\.(cpp|h|cmake|sh|py|map|md)$|^CMakeLists\.txt$|^Makefile$')
SCOPED = re.compile(r'^((?:~?[A-Za-z_]\w*(?:<[^>]*>)?::)+)(~?[A-Za-z_]\w*)(\(.*\))?$')
MEMBER = re.compile(r'^m[A-Z]\w*$')
TYPE = re.compile(r'^([A-Z]\w*)(<.*>)?$')
FUNCTION = re.compile(r'^([A-Za-z_]\w*)\(\)$')
FENCE_WORD = re.compile(r'[A-Za-z_~][\w./*:<>~-]*(?:\(\))?')


def tree_files(root):
    """Every file below root as a relative path, without build trees and
    hidden folders."""
    found = []
    for folder, dirs, files in os.walk(root):
        if folder == root:
            dirs[:] = [d for d in dirs if not d.startswith('build')]
        dirs[:] = [d for d in dirs if not d.startswith('.')]
        for name in files:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


class Sources:
    def __init__(self, root):
        self.root = root
        self.files = tree_files(root)
        self.top = {p.split(os.sep)[0] for p in self.files}
        self.folders = {os.path.dirname(p) for p in self.files}
        self.folders |= {f for d in list(self.folders) for f in parents(d)}
        # The production sources; the tests' own helpers are not what the
        # pages describe.
        self.text = {}
        for path in self.files:
            if path.endswith(SOURCE_EXTENSIONS) and not path.startswith('tests' + os.sep):
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                    self.text[path] = f.read()

    def headers(self):
        return ((p, t) for p, t in self.text.items() if p.endswith('.h'))

    def path_exists(self, token):
        token = token.rstrip('/')
        if '*' in token:
            return any(fnmatch.fnmatchcase(p, token) for p in self.files + sorted(self.folders))
        return token in self.folders or os.path.isfile(os.path.join(self.root, token))

    def file_name_exists(self, token):
        return any(os.path.basename(p).endswith(token) for p in self.files)

    def scoped_exists(self, scope, name):
        defined = re.compile(r'^[^\s/#][^\n]*\b' + re.escape(scope) + r'::' + re.escape(name) + r'\s*\(', re.M)
        if any(defined.search(t) for t in self.text.values()):
            return True
        opens = re.compile(r'^\s*(class|struct|namespace)\s+' + re.escape(scope) + r'\b[^;\n]*$', re.M)
        declared = re.compile(r'\b' + re.escape(name) + r'\s*(\(|=|;|\{|\[)')
        return any(opens.search(t) and declared.search(t) for _, t in self.headers())

    def member_exists(self, name):
        # Also a variable a header declares.
        declared = re.compile(r'\b' + re.escape(name) + r'\s*(;|=|\{|\[)')
        return any(declared.search(t) for _, t in self.headers())

    def type_exists(self, name):
        declared = re.compile(r'\b(class|struct|enum|enum class|using|typedef|namespace|#define)\s+'
                              + re.escape(name) + r'\b')
        if any(declared.search(t) for t in self.text.values()):
            return True
        return self.member_exists(name) or self.function_exists(name)

    def function_exists(self, name):
        call = re.compile(r'\b' + re.escape(name) + r'\s*\(')
        defined = re.compile(r'^[^\s/#][^\n]*\b' + re.escape(name) + r'\s*\(', re.M)
        return (any(call.search(t) for _, t in self.headers())
                or any(defined.search(t) for t in self.text.values()))


def parents(folder):
    while folder:
        yield folder
        folder = os.path.dirname(folder)


def spans(markdown):
    """(line number, token) for every backticked span outside fenced blocks
    and every word inside them."""
    in_fence = False
    for number, line in enumerate(markdown.splitlines(), 1):
        if line.lstrip().startswith('```'):
            in_fence = not in_fence
            continue
        if in_fence:
            for word in FENCE_WORD.findall(line):
                yield number, word.rstrip('.,:;')
        else:
            for span in re.findall(r'`([^`]+)`', line):
                yield number, span.strip()


def unknown(sources, token):
    """What kind of name the token is, when the sources lack it; else None."""
    if '/' in token and not token.startswith(('/', '~', '$', '<', '.')) and ' ' not in token:
        if token.split('/')[0] in sources.top:
            return None if sources.path_exists(token) else 'path'
        return None
    scoped = SCOPED.match(token)
    if scoped:
        scope = re.sub(r'<[^>]*>', '', scoped.group(1)).split('::')[-2]
        return None if sources.scoped_exists(scope, scoped.group(2)) else 'function or member'
    if MEMBER.match(token):
        return None if sources.member_exists(token) else 'member'
    if FILE_NAME.match(token):
        return None if sources.file_name_exists(token) else 'file'
    function = FUNCTION.match(token)
    if function:
        return None if sources.function_exists(function.group(1)) else 'function'
    kind = TYPE.match(token)
    if kind and sum(c.isupper() for c in kind.group(1)) >= 2 and any(c.islower() for c in kind.group(1)):
        return None if sources.type_exists(kind.group(1)) else 'type'
    return None


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    sources = Sources(os.path.abspath(argv[1]))
    faults = []
    for doc in argv[2:]:
        with open(doc, encoding='utf-8') as f:
            text = f.read()
        shown = os.path.relpath(os.path.abspath(doc), sources.root)
        for number, token in spans(text):
            kind = unknown(sources, token)
            if kind:
                faults.append(f'{shown}:{number}: unknown {kind} `{token}`')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} names in the pages that the sources do not have')
        return 1
    print('every name the pages give exists in the sources')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
