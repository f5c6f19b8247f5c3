import ast
import pathlib

import plm3dindex
from plm3dindex import _core

PACKAGE = pathlib.Path(plm3dindex.__file__).resolve().parent


def stub_names():
    tree = ast.parse((PACKAGE / "_core.pyi").read_text())
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names.add(node.name)
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | {
                t.id for n in node.body if isinstance(n, (ast.AnnAssign,)) for t in [n.target]}
        elif isinstance(node, ast.AnnAssign) and not node.target.id.startswith("_"):
            names.add(node.target.id)
    return names, members


def test_the_stubs_declare_what_the_module_has():
    names, members = stub_names()
    public = {n for n in dir(_core) if not n.startswith("_")}
    assert names == public
    for cls in ("Signature", "Specifications"):
        runtime = {n for n in vars(getattr(_core, cls)) if not n.startswith("_")}
        declared = {n for n in members[cls] if not n.startswith("_")}
        assert declared == runtime, cls


def test_the_package_is_typed_and_documented():
    assert (PACKAGE / "py.typed").exists()
    for cls in (plm3dindex.Signature, plm3dindex.Specifications, plm3dindex.Error, plm3dindex.FileError):
        assert cls.__doc__ and cls.__module__ == "plm3dindex"
        for name, member in vars(cls).items():
            if not name.startswith("_"):
                assert getattr(member, "__doc__", None), f"{cls.__name__}.{name}"


def test_nothing_is_printed_on_import(tmp_path):
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-c", "import plm3dindex"], capture_output=True, check=True)
    assert out.stdout == b"" and out.stderr == b""


def test_the_session_ends_with_the_interpreter():
    import subprocess
    import sys
    script = """
import atexit, sys
def late():
    import plm3dindex
    try:
        plm3dindex.Signature([1.0])
    except plm3dindex.Error as e:
        sys.stderr.write(f"refused: {e}")
atexit.register(late)  # runs after the module's own exit handler
import plm3dindex
assert plm3dindex.Signature([2.0]).values.tolist() == [2.0]
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, check=True, text=True)
    assert out.stdout == ""
    assert out.stderr == "refused: the interpreter is ending: the library's session is closed"
