import errno
import os
import threading

import pytest

import plm3dindex
from plm3dindex import Error, FileError, Specifications

SINGLE = [("SignatureType", "ShapeDistribution"), ("SampleCount", "1024"), ("Normalisation", "L2"),
          ("Tolerance", "0.001")]
MULTIPLE = [("SignatureType", "ShapeDistribution"), ("SampleCount", "1024"), ("SignatureType", "PrincipalMoments"),
            ("Normalisation", "L2"), ("Tolerance", "0.001")]


def test_a_new_set():
    specs = Specifications()
    assert specs.settings == [] and len(specs) == 0
    assert (specs.version, specs.steps, specs.signature_count, specs.specs_per_signature) == (418, 1, 0, [])


def test_the_shipped_single_form_example(examples):
    specs = Specifications.read(examples / "specs.xml")
    assert specs.settings == SINGLE
    assert (specs.version, specs.steps, specs.signature_count, specs.specs_per_signature) == (417, 1, 1, [4])
    assert specs["SampleCount"] == "1024"
    assert specs.get("Missing") is None and specs.get("Missing", "x") == "x"
    assert "Tolerance" in specs and "Missing" not in specs and 3 not in specs
    with pytest.raises(KeyError):
        specs["Missing"]


def test_the_shipped_multiple_form_example(examples):
    specs = Specifications.read(examples / "MultiSignatureSpecs.xml")
    assert Specifications.form_of(examples / "MultiSignatureSpecs.xml") == "multiple"
    assert specs.settings == MULTIPLE
    assert (specs.version, specs.steps, specs.signature_count, specs.specs_per_signature) == (418, 1, 2, [2, 3])
    # A name read twice: lookups find its first entry.
    assert specs["SignatureType"] == "ShapeDistribution"


@pytest.mark.parametrize("path, form", [
    ("specs.xml", "single"), ("a/b/specs.xml", "single"), ("MultiSignatureSpecs.xml", "multiple"),
    ("CNN/specs.xml", "multiple"), ("x-SVLF.xml", "multiple"), ("SDD", "multiple"), ("multi.xml", "single"),
])
def test_the_form_from_the_name_is_the_librarys(path, form):
    assert Specifications.form_of(path) == form


def test_the_form_can_be_forced(examples, tmp_path):
    # The multiple form finds no signature elements in a single-form document.
    specs = Specifications.read(examples / "specs.xml", form="multiple")
    assert (specs.settings, specs.signature_count, specs.version) == ([], 0, 418)
    specs = Specifications.read(examples / "MultiSignatureSpecs.xml", form="single")
    assert (specs.settings, specs.signature_count, specs.version) == ([], 1, 417)
    assert Specifications.read(examples / "MultiSignatureSpecs.xml", form="multiple").settings == MULTIPLE
    with pytest.raises(ValueError):
        Specifications.read(examples / "specs.xml", form="double")


def test_text_round_trip():
    specs = Specifications()
    specs["Alpha"] = "1"
    specs["Beta"] = "x & <y> \"z\" é"
    specs["Alpha"] = "2"
    assert specs.settings == [("Alpha", "2"), ("Beta", "x & <y> \"z\" é")]
    text = specs.to_xml()
    assert "<simspecs>" in text
    back = Specifications.from_xml(text)
    assert back.settings == specs.settings
    assert (back.version, back.steps, back.signature_count, back.specs_per_signature) == (418, 1, 1, [2])


@pytest.mark.parametrize("name, version", [("specs.xml", 417), ("written-Multi.xml", 418)])
def test_file_round_trip(tmp_path, name, version):
    specs = Specifications()
    specs["Alpha"] = "1"
    specs["Beta"] = "x"
    specs.write(tmp_path / name)
    back = Specifications.read(tmp_path / name, form="single")
    assert back.settings == [("Alpha", "1"), ("Beta", "x")]
    assert back.version == 417
    # Read by its name, the multiple form finds no signature.
    assert Specifications.read(tmp_path / name).version == version


def test_the_version_can_be_set():
    specs = Specifications()
    specs.version = 5
    assert specs.version == 5


# --- Failures ---------------------------------------------------------------

def test_a_file_that_does_not_parse_raises_with_the_librarys_diagnostics(tmp_path, capfd):
    path = tmp_path / "specs.xml"
    path.write_text("<simspecs><spec")
    with pytest.raises(Error) as caught:
        Specifications.read(path)
    error = caught.value
    assert not isinstance(error, OSError)
    assert error.code == plm3dindex.E_FAIL and error.filename == str(path)
    assert error.message.startswith("[VYTAdpSimilarSpecifications::FromXMLFile] parsing fail:\n")
    assert f'XML parse error in "{path}" at line 1' in error.message
    assert error.message.endswith("[VYTAdpSimilarSpecifications::FromXMLFile] failed Parse")
    assert str(error) == f"{path}: {error.message}"
    # What the library printed went into the message, not to standard output.
    assert capfd.readouterr().out == ""


def test_a_staged_document_is_named_by_its_file(tmp_path, capfd):
    path = tmp_path / "specs.xml"
    path.write_text("<other/>")
    with pytest.raises(Error) as caught:
        Specifications.read(path, form="multiple")
    assert caught.value.message == ("[VYTAdpSimilarSpecifications::FromXMLMultiNode] failed spRoot null\n"
                                    "[VYTAdpSimilarSpecifications::FromXMLFile] failed FromXMLMultiNode")
    with pytest.raises(Error, match="root element must be <simspecs>"):
        Specifications.read(path)
    path.write_text("<simspecs><spec")
    with pytest.raises(Error) as caught:
        Specifications.read(path, form="multiple")
    assert f'"{path}"' in caught.value.message and "plm3dindex-" not in caught.value.message
    assert capfd.readouterr().out == ""


def test_files_that_cannot_be_read_or_written(tmp_path):
    with pytest.raises(FileError) as caught:
        Specifications.read(tmp_path / "missing.xml")
    assert caught.value.errno == errno.ENOENT and isinstance(caught.value, OSError)
    with pytest.raises(FileError):
        Specifications().write(tmp_path / "no-such-folder" / "specs.xml")


def test_a_name_that_is_no_xml_name_cannot_be_written(tmp_path):
    specs = Specifications()
    specs["two words"] = "x"
    with pytest.raises(Error, match="XML name") as caught:
        specs.write(tmp_path / "specs.xml")
    assert not isinstance(caught.value, OSError)
    assert not (tmp_path / "specs.xml").exists()
    with pytest.raises(Error):
        specs.to_xml()


@pytest.mark.parametrize("text, message", [
    ("<simspecs><spec", "XML parse error"),
    ("<signature/>", "not a configuration document|root"),
    ("<simspecs/>\0", "NUL character"),
])
def test_text_that_is_no_configuration(text, message, capfd):
    with pytest.raises(Error, match=message):
        Specifications.from_xml(text)
    assert capfd.readouterr().out == ""


def test_settings_are_text():
    specs = Specifications()
    with pytest.raises(TypeError):
        specs["a"] = 1
    with pytest.raises(TypeError):
        specs[1]


def test_reads_in_threads_keep_their_own_diagnostics(tmp_path, capfd):
    paths = []
    for i in range(8):
        path = tmp_path / f"broken{i}" / "specs.xml"
        path.parent.mkdir()
        path.write_text("<simspecs><spec")
        paths.append(path)
    failures = {}

    def read(path):
        for _ in range(20):
            try:
                Specifications.read(path)
            except Error as e:
                failures.setdefault(path, set()).add(e.message)
            print("printed by a thread of its own")

    threads = [threading.Thread(target=read, args=(p,)) for p in paths]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for path in paths:
        (message,) = failures[path]
        assert f'"{path}"' in message
    out = capfd.readouterr().out
    assert out.count("printed by a thread of its own") == 8 * 20
    assert "VYTAdp" not in out


def test_a_fifo_is_staged_in_the_form_wanted(tmp_path, examples):
    path = tmp_path / "Multi-fifo"
    os.mkfifo(path)
    data = (examples / "specs.xml").read_bytes()
    writer = threading.Thread(target=lambda: path.write_bytes(data))
    writer.start()
    try:
        specs = Specifications.read(path, form="single")
    finally:
        writer.join()
    assert specs.settings == SINGLE and specs.version == 417


def test_a_directory_is_no_configuration_file(tmp_path):
    with pytest.raises(FileError) as caught:
        Specifications.read(tmp_path)
    assert caught.value.errno == errno.EISDIR
