#!/usr/bin/env python3
"""Checks the Declare lines of the Visual Basic module against velbix.h.

No Visual Basic runs here, so the module is checked the way its compiler and
the DLL would see it: every export of the header is declared once for VBA7
(Declare PtrSafe) and once for VB6 (plain Declare, which VB6 requires), from
Lib "Velbix.dll", with the header's arguments in number and order: a
`const char*` argument is ByVal As String, every 32-bit value (int32_t,
uint32_t, window and bitmap handles) ByVal As Long, a pointer (the message
handler, its user value) ByVal As LongPtr for VBA7 and As Long for VB6. A
function returning a 32-bit value is a Function ... As Long, one returning a
pointer (the version text) As LongPtr / As Long, one returning nothing a Sub.

    check_vb_declares.py HEADER MODULE          check the module
    check_vb_declares.py --self-test HEADER MODULE
        also prove the check rejects broken copies of the module
"""
import re
import sys

# The Visual Basic type of a C argument type, for VBA7 and for VB6.
C_TO_VB = {
    "const char*": ("String", "String"),
    "int32_t": ("Long", "Long"),
    "uint32_t": ("Long", "Long"),
    "VXHWND": ("Long", "Long"),
    "VXHBITMAP": ("Long", "Long"),
    "VXMessageHandler": ("LongPtr", "Long"),
    "void*": ("LongPtr", "Long"),
}
# The Declare kind and result type of a C result type, for VBA7 and for VB6.
RESULT_TO_VB = {
    "int32_t": (("Function", "Long"), ("Function", "Long")),
    "uint32_t": (("Function", "Long"), ("Function", "Long")),
    "const char*": (("Function", "LongPtr"), ("Function", "Long")),
    "void": (("Sub", ""), ("Sub", "")),
}
BRANCH_INDEX = {"VBA7": 0, "VB6": 1}


def header_exports(text):
    """{name: (c result type, [c argument types])} of the VXAPI functions in the header."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    exports = {}
    for m in re.finditer(r"VXEXPORT\s+([\w\s]+?\*?)\s*\bVXAPI\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        result = " ".join(m.group(1).split()).replace(" *", "*")
        name, args = m.group(2), m.group(3).strip()
        if result not in RESULT_TO_VB:
            raise ValueError(f"cannot map the result type '{result}' of {name}")
        types = []
        for param in ([] if args in ("", "void") else args.split(",")):
            param = " ".join(param.split())
            pm = re.fullmatch(r"(.+?)\s*\b\w+", param)
            if not pm:
                raise ValueError(f"cannot read the argument '{param}' of {name}")
            ctype = pm.group(1).replace(" *", "*")
            if ctype not in C_TO_VB:
                raise ValueError(f"cannot map the argument type '{ctype}' of {name}")
            types.append(ctype)
        exports[name] = (result, types)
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
    try:
        exports = header_exports(header_text)
    except ValueError as e:
        return [str(e)]
    if len(exports) != 24:
        return [f"the header declares {len(exports)} exports, not 24: {sorted(exports)}"]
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
        result, want = exports[exported]
        kind, vb_result = RESULT_TO_VB[result][BRANCH_INDEX[branch]]
        if m.group("kind").lower() != kind.lower() or (m.group("result") or "").lower() != vb_result.lower():
            faults.append(f"{where}: must be a {kind}" + (f" ... As {vb_result}" if vb_result else "") +
                          f" for {branch} (the header returns {result})")
        args = m.group("args").strip()
        params = [p.strip() for p in args.split(",")] if args else []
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
            need = C_TO_VB[ctype][BRANCH_INDEX[branch]]
            if vb.lower() != need.lower():
                faults.append(f"{where}: argument {i} is As {vb}, the header's {ctype} needs As {need} for {branch}")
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
    ("handler pointer cut to Long in VBA7", r"(PtrSafe Sub VXSetMessageHandler [^(]*\(ByVal Handler As )LongPtr",
     r"\1Long"),
    ("version pointer cut to Long in VBA7", r"(PtrSafe Function VXGetVersion [^(]*\(\) As )LongPtr", r"\1Long"),
    ("Function instead of Sub", r"Declare Sub VXSetMessageHandler(.*?\))", r"Declare Function VXSetMessageHandler\1 As Long"),
    ("settings missing", r"Public Declare Function VXSetMaxPixels[^\n]*\n", ""),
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
