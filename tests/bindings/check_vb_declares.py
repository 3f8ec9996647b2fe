#!/usr/bin/env python3
"""Checks the Declare lines of the Visual Basic module against velbix.h.

No Visual Basic runs here, so the module is checked the way its compiler and
the DLL would see it: every export of the header is declared once for VBA7
(Declare PtrSafe) and once for VB6 (plain Declare, which VB6 requires), from
Lib "Velbix.dll", as a Function returning Long, with the header's arguments in
number and order: a `const char*` is ByVal As String, every 32-bit value
(int32_t, window and bitmap handles) ByVal As Long.

    check_vb_declares.py HEADER MODULE          check the module
    check_vb_declares.py --self-test HEADER MODULE
        also prove the check rejects broken copies of the module
"""
import re
import sys

C_TO_VB = {"const char*": "String", "int32_t": "Long", "VXHWND": "Long", "VXHBITMAP": "Long"}


def header_exports(text):
    """{name: [c types]} of the VXAPI exports in the header."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    exports = {}
    for m in re.finditer(r"VXEXPORT\s+int32_t\s+VXAPI\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        types = []
        for param in m.group(2).split(","):
            param = " ".join(param.split())
            pm = re.fullmatch(r"(.+?)\s*\b\w+", param)
            if not pm:
                raise ValueError(f"cannot read the argument '{param}' of {m.group(1)}")
            types.append(pm.group(1).replace(" *", "*"))
        exports[m.group(1)] = types
    return exports


DECLARE = re.compile(
    r"(?:(?:Public|Private)\s+)?Declare\s+(?P<ptrsafe>PtrSafe\s+)?(?P<kind>Function|Sub)\s+(?P<name>\w+)"
    r"\s+Lib\s+\"(?P<lib>[^\"]*)\"(?:\s+Alias\s+\"(?P<alias>[^\"]*)\")?\s*\((?P<args>.*)\)"
    r"(?:\s+As\s+(?P<result>\w+))?\s*$", re.I)
PARAM = re.compile(r"(?:(?P<pass>ByVal|ByRef)\s+)?(?P<name>\w+)(?:\s*\(\s*\))?(?:\s+As\s+(?P<type>\w+))?$", re.I)


def strip_comment(line):
    """The line without its comment (from a ' outside a string literal)."""
    in_string = False
    for i, c in enumerate(line):
        if c == '"':
            in_string = not in_string
        elif c == "'" and not in_string:
            return line[:i]
    return line


def module_declares(text):
    """[(branch, line number, statement)] of every Declare in the module; the
    branch is "VBA7", "VB6" or "" (outside #If VBA7)."""
    lines = text.replace("\r\n", "\n").split("\n")
    statements, pending, start = [], "", 0
    for number, line in enumerate(lines, 1):
        if not pending:
            start = number
        code = strip_comment(line)
        if code.rstrip().endswith(" _"):
            pending += code.rstrip()[:-1] + " "
            continue
        statements.append((start, pending + code))
        pending = ""
    result, branch, depth = [], "", 0
    for number, stmt in statements:
        s = stmt.strip()
        if re.match(r"#If\s+VBA7\s+Then$", s, re.I):
            branch, depth = "VBA7", depth + 1
        elif re.match(r"#If\b", s, re.I):
            raise ValueError(f"line {number}: only #If VBA7 is expected, not '{s}'")
        elif re.match(r"#Else$", s, re.I) and branch == "VBA7":
            branch = "VB6"
        elif re.match(r"#(ElseIf|Else)\b", s, re.I):
            raise ValueError(f"line {number}: unexpected '{s}'")
        elif re.match(r"#End\s+If$", s, re.I):
            branch, depth = "", depth - 1
        elif re.search(r"\bDeclare\b", s, re.I):
            result.append((branch, number, s))
    if depth != 0:
        raise ValueError("unbalanced #If / #End If")
    return result


def check(header_text, module_text):
    """The list of faults; empty when the module matches the header."""
    exports = header_exports(header_text)
    if len(exports) != 21:
        return [f"the header declares {len(exports)} exports, not 21: {sorted(exports)}"]
    try:
        declares = module_declares(module_text)
    except ValueError as e:
        return [str(e)]
    faults = []
    seen = {"VBA7": {}, "VB6": {}}
    for branch, number, stmt in declares:
        where = f"line {number}"
        m = DECLARE.match(stmt)
        if not m:
            faults.append(f"{where}: cannot read the Declare statement '{stmt}'")
            continue
        name = m.group("name")
        where += f" ({name})"
        if not branch:
            faults.append(f"{where}: declared outside #If VBA7 / #Else (VB6 and 64-bit VBA need different forms)")
            continue
        if branch == "VBA7" and not m.group("ptrsafe"):
            faults.append(f"{where}: 64-bit VBA needs Declare PtrSafe")
        if branch == "VB6" and m.group("ptrsafe"):
            faults.append(f"{where}: VB6 does not know PtrSafe")
        exported = m.group("alias") or name
        if exported not in exports:
            faults.append(f"{where}: '{exported}' is no export of the header")
            continue
        if name in seen[branch]:
            faults.append(f"{where}: declared twice for {branch} (also line {seen[branch][name]})")
        seen[branch][name] = number
        if m.group("lib") != "Velbix.dll":
            faults.append(f"{where}: Lib \"{m.group('lib')}\" instead of \"Velbix.dll\"")
        if m.group("kind").lower() != "function" or (m.group("result") or "").lower() != "long":
            faults.append(f"{where}: must be a Function ... As Long (the result is 32 bits)")
        args = m.group("args").strip()
        params = [p.strip() for p in args.split(",")] if args else []
        want = exports[exported]
        if len(params) != len(want):
            faults.append(f"{where}: {len(params)} arguments, the header has {len(want)}")
            continue
        for i, (param, ctype) in enumerate(zip(params, want), 1):
            pm = PARAM.match(param)
            if not pm:
                faults.append(f"{where}: cannot read argument {i} '{param}'")
                continue
            if (pm.group("pass") or "").lower() != "byval":
                faults.append(f"{where}: argument {i} must be ByVal (VB passes ByRef otherwise)")
            vb = (pm.group("type") or "Variant")
            if vb.lower() != C_TO_VB[ctype].lower():
                faults.append(f"{where}: argument {i} is As {vb}, the header's {ctype} needs As {C_TO_VB[ctype]}")
    for branch in ("VBA7", "VB6"):
        for name in sorted(set(exports) - set(seen[branch])):
            faults.append(f"{name} is not declared for {branch}")
    return faults


# Broken copies of the module, each of which the check must reject: a pattern
# to replace once and its replacement.
MUTATIONS = [
    ("argument dropped", r"(Function VXSaveDCImageX [^(]*\([^)]*?), ByVal Quality As Long", r"\1"),
    ("argument added", r"(Function VXGetDimensions [^(]*\([^)]*)\)", r"\1, ByVal Extra As Long)"),
    ("Long turned Integer", r"(Function VXSpray [^(]*\([^)]*Amount As )Long", r"\1Integer"),
    ("handle turned LongPtr", r"(Function VXGamma [^(]*\([^)]*hBitmap As )Long", r"\1LongPtr"),
    ("String turned Long", r"(Function VXLoadImageX [^(]*\(ByVal FileName As )String", r"\1Long"),
    ("ByVal left out", r"(Function VXFisheye [^(]*\([^)]*)ByVal (Amount)", r"\1\2"),
    ("PtrSafe left out", r"Declare PtrSafe Function VXNegativ", "Declare Function VXNegativ"),
    ("PtrSafe in the VB6 branch", r"(#Else[\s\S]*?)Declare Function VXGrayScale", r"\1Declare PtrSafe Function VXGrayScale"),
    ("name misspelt", r"Function VXLoadRaised3DImage", "Function VXLoadRaised3dImage"),
    ("declaration missing", r"Public Declare Function VXGetButtonBitmapHandle[^\n]*\n", ""),
    ("other library", r"(Function VXCreateBitmapButton )Lib \"Velbix.dll\"", r'\1Lib "Velbix32.dll"'),
    ("Sub instead of Function", r"Declare PtrSafe Function VXSaveImageX(.*?) As Long", r"Declare PtrSafe Sub VXSaveImageX\1"),
    ("outside the branches", r"(#End If\r?\n)", r'\1Public Declare Function VXGetDimensions Lib "Velbix.dll" '
                                                 r'(ByVal FileName As String, ByVal Reserved As String) As Long\n'),
]


def main(argv):
    self_test = "--self-test" in argv
    args = [a for a in argv if a != "--self-test"]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    header = open(args[0], encoding="latin-1").read()
    module = open(args[1], encoding="latin-1", newline="").read()
    faults = check(header, module)
    for f in faults:
        print(f"{args[1]}: {f}", file=sys.stderr)
    if faults:
        return 1
    if self_test:
        missed = 0
        for what, pattern, replacement in MUTATIONS:
            broken, n = re.subn(pattern, replacement, module, count=1)
            if n != 1 or broken == module:
                print(f"self-test: the mutation '{what}' does not apply to the module", file=sys.stderr)
                missed += 1
            elif not check(header, broken):
                print(f"self-test: a module with '{what}' passed the check", file=sys.stderr)
                missed += 1
        if missed:
            return 1
        print(f"every broken copy was rejected ({len(MUTATIONS)} kinds of fault)")
    print(f"{args[1]}: the Declare lines match {args[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
