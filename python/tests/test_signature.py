import errno
import math
import os
import struct
import subprocess
import sys

import numpy
import pytest

import plm3dindex
from plm3dindex import Error, FileError, Signature


def bits(array):
    return numpy.asarray(array, dtype=numpy.float32).view(numpy.uint32).tolist()


def buffer(values, precond=(), version=2):
    """A binary buffer made by hand: header, padded preconditioning block,
    padded value block (values given as 32-bit patterns)."""

    def block(patterns):
        data = struct.pack(f"<{len(patterns)}I", *patterns)
        return data + b"\0" * (-len(data) % 16)

    return struct.pack("<3I", version, len(values), len(precond)) + block(precond) + block(values)


# Bit patterns that must come through every form unchanged.
ODD_PATTERNS = [
    0x00000000,  # 0.0
    0x80000000,  # -0.0
    0x7F800000,  # +inf
    0xFF800000,  # -inf
    0x7FC00000,  # quiet NaN
    0x7FC00001,  # quiet NaN with a payload
    0x7F800001,  # signalling NaN
    0xFFFFFFFF,  # negative NaN, every payload bit
    0x00000001,  # smallest subnormal
    0x3DCCCCCD,  # 0.1
]


def test_the_layout_is_the_librarys():
    sig = Signature([1.0, 2.0, 3.0])
    assert sig.to_bytes() == bytes.fromhex("02000000 03000000 00000000 0000803F 00000040 00004040 00000000")
    assert len(Signature(numpy.zeros(5), precond=[1, 2]).to_bytes()) == 60
    assert Signature().to_bytes() == bytes.fromhex("02000000" + "00" * 8)


@pytest.mark.parametrize("patterns, precond", [
    (ODD_PATTERNS, []),
    (ODD_PATTERNS, [0x80000000, 0x7FC00001, 0x3F800000]),
    ([0x3F800000], list(range(1, 17))),  # a preconditioning block without padding
    ([], [0x3F800000]),
])
def test_a_buffer_made_with_struct_reads_exactly(patterns, precond):
    data = buffer(patterns, precond)
    sig = Signature.from_bytes(data)
    assert sig.dimension == len(patterns)
    assert sig.values.dtype == numpy.float32
    assert bits(sig.values) == patterns
    assert bits(sig.precond) == precond
    assert sig.to_bytes() == data


def test_four_leading_bytes_before_the_header():
    data = buffer(ODD_PATTERNS, [0x40000000])
    sig = Signature.from_bytes(b"\xde\xad\xbe\xef" + data, header=False)
    assert sig == Signature.from_bytes(data)
    assert sig.to_bytes(header=False) == b"\0\0\0\0" + data
    assert Signature.from_bytes(sig.to_bytes(header=False), header=False) == sig


@pytest.mark.parametrize("make", [bytes, bytearray, memoryview, lambda d: numpy.frombuffer(d, numpy.uint8)])
def test_any_bytes_like_object(make):
    data = buffer([0x3F800000, 0x40000000])
    assert Signature.from_bytes(make(data)).values.tolist() == [1.0, 2.0]


def test_a_version_above_two_reads_and_writes_as_two():
    sig = Signature.from_bytes(buffer([0x3F800000], version=3))
    assert sig.to_bytes()[:4] == struct.pack("<I", 2)


def test_values_from_any_real_array_like():
    assert bits(Signature([1, 2.5, -3]).values) == bits([1.0, 2.5, -3.0])
    assert Signature(numpy.arange(4, dtype=numpy.int64)).values.tolist() == [0, 1, 2, 3]
    assert Signature(numpy.array([0.1], dtype=numpy.float64)).values[0] == numpy.float32(0.1)
    assert Signature(range(3)).dimension == 3
    # A strided view and a big-endian array are read as values, not as bytes.
    assert Signature(numpy.arange(10, dtype=numpy.float32)[::3]).values.tolist() == [0, 3, 6, 9]
    assert Signature(numpy.array([1.5, -2], dtype=">f4")).values.tolist() == [1.5, -2]
    patterns = numpy.array(ODD_PATTERNS, dtype=numpy.uint32).view(numpy.float32)
    sig = Signature(patterns, precond=patterns[:2])
    assert bits(sig.values) == ODD_PATTERNS and bits(sig.precond) == ODD_PATTERNS[:2]


@pytest.mark.parametrize("values, error", [
    (numpy.zeros((2, 3)), ValueError),
    (5.0, ValueError),
    (["a", "b"], TypeError),
    ([1 + 2j], TypeError),
    ([True, False], TypeError),
    ([object()], TypeError),
])
def test_values_that_are_no_vector_of_reals_are_refused(values, error):
    with pytest.raises(error):
        Signature(values)
    with pytest.raises(error):
        Signature([1.0], precond=values)


def test_values_are_a_new_array_each_time():
    sig = Signature([1.0, 2.0])
    values = sig.values
    values[0] = 42
    assert sig.values.tolist() == [1.0, 2.0]
    assert sig.precond.tolist() == [] and sig.precond.dtype == numpy.float32


def test_equality_compares_bits():
    assert Signature([0.0]) != Signature([-0.0])
    nan = numpy.array([0x7FC00001], dtype=numpy.uint32).view(numpy.float32)
    assert Signature(nan) == Signature(nan.copy())
    assert Signature(nan) != Signature(numpy.array([0x7FC00002], dtype=numpy.uint32).view(numpy.float32))
    assert Signature([1.0], precond=[2.0]) != Signature([1.0])
    assert Signature([1.0], precond=[2.0]) != Signature([1.0], precond=[-2.0])
    assert Signature([1.0, 2.0]) != Signature([1.0])
    assert Signature([1.0]) != [1.0]
    with pytest.raises(TypeError):
        hash(Signature([1.0]))


def test_xml_text_round_trip_keeps_bits():
    patterns = numpy.array(ODD_PATTERNS, dtype=numpy.uint32).view(numpy.float32)
    sig = Signature(patterns)
    text = sig.to_xml()
    assert "00000080" in text and "0100C07F" in text
    assert Signature.from_xml(text) == sig


def test_xml_tokens_are_the_librarys():
    text = Signature([0.1, -2.5]).to_xml()
    assert '<signature dim="2"><values>CDCCCC3D 000020C0</values></signature>' in text
    assert Signature.from_xml('<signature dim="2"><values>0000803f 00000040</values></signature>').values.tolist() == [1, 2]


def test_xml_has_no_place_for_preconditioning_values():
    sig = Signature([1.0], precond=[2.0, 3.0])
    with pytest.raises(Error, match="no place for the 2 preconditioning values"):
        sig.to_xml()
    assert Signature.from_xml(sig.to_xml(drop_precond=True)) == Signature([1.0])


@pytest.mark.parametrize("form, name", [("bin", "sig.bin"), ("xml", "sig.xml"), (None, "sig.BIN"), (None, "x.Xml"),
                                        ("bin", "no-extension"), ("xml", "other.bin")])
def test_files_round_trip(tmp_path, form, name):
    patterns = numpy.array(ODD_PATTERNS, dtype=numpy.uint32).view(numpy.float32)
    sig = Signature(patterns)
    path = tmp_path / name
    sig.write(path, form)
    back = Signature.read(path)  # the form recognised from the content
    assert back == sig
    assert Signature.read(str(path), form) == sig


def test_binary_file_keeps_preconditioning_values(tmp_path):
    sig = Signature([1, 2, 3], precond=[0.5])
    sig.write(tmp_path / "s.bin")
    assert (tmp_path / "s.bin").read_bytes() == sig.to_bytes()
    sig.write(tmp_path / "lead.bin", header=False)
    assert Signature.read(tmp_path / "lead.bin", header=False) == sig
    assert Signature.read(os.fsencode(tmp_path / "s.bin")) == sig


def test_xml_file_is_the_librarys_and_refuses_to_drop_preconditioning_values(tmp_path):
    sig = Signature([1, 2], precond=[0.5])
    with pytest.raises(Error, match="drop_precond=True") as caught:
        sig.write(tmp_path / "s.xml")
    assert caught.value.filename == str(tmp_path / "s.xml")
    assert not (tmp_path / "s.xml").exists()
    sig.write(tmp_path / "s.xml", drop_precond=True)
    assert Signature.read(tmp_path / "s.xml") == Signature([1, 2])


@pytest.mark.parametrize("content", [
    b'<signature dim="1"><values>0000803F</values></signature>',
    b'\xef\xbb\xbf  \n<signature dim="1"><values>0000803F</values></signature>',
    '<?xml version="1.0" encoding="UTF-16"?><signature dim="1"><values>0000803F</values></signature>'.encode("utf-16"),
])
def test_an_xml_file_is_recognised_as_the_tool_recognises_it(tmp_path, content):
    path = tmp_path / "s.data"
    path.write_bytes(content)
    assert Signature.read(path).values.tolist() == [1.0]


def test_the_shipped_examples(examples):
    xml = Signature.read(examples / "signature.xml")
    binary = Signature.read(examples / "signature.bin")
    assert xml.dimension == binary.dimension == 5
    assert bits(xml.values) == bits(binary.values)
    assert binary.precond.tolist() == [0.75, 2.0]
    assert xml.precond.tolist() == []


@pytest.mark.parametrize("encoding", ["utf-8", "utf-16"])
def test_a_fifo_is_read_once_and_decoded_as_a_file(tmp_path, encoding):
    import threading
    path = tmp_path / "fifo"
    os.mkfifo(path)
    text = Signature([1, 2, 3]).to_xml().replace('encoding="UTF-8"', f'encoding="{encoding.upper()}"')
    writer = threading.Thread(target=lambda: path.write_bytes(text.encode(encoding)))
    writer.start()
    try:
        assert Signature.read(path).values.tolist() == [1, 2, 3]
    finally:
        writer.join()


def test_a_broken_document_from_a_fifo_is_named_by_the_fifo(tmp_path):
    import threading
    path = tmp_path / "fifo"
    os.mkfifo(path)
    writer = threading.Thread(target=lambda: path.write_bytes(b'<signature dim="1"><values>'))
    writer.start()
    try:
        with pytest.raises(Error) as caught:
            Signature.read(path)
    finally:
        writer.join()
    assert str(path) in caught.value.message and "plm3dindex-" not in caught.value.message


# --- Failures ---------------------------------------------------------------

@pytest.mark.parametrize("data, header, message", [
    (b"\x02\0\0\0\x01\0\0", True, "truncated buffer: 7 bytes, the header needs 12"),
    (b"\x02\0\0\0" * 3, False, "truncated buffer: 12 bytes, the header needs 16"),
    (buffer([0x3F800000], version=1), True, "buffer version 1 is older than 2"),
    (buffer([0x3F800000], version=0), True, "buffer version 0 is older than 2"),
    (buffer([0x3F800000, 0x3F800000])[:19], True, "truncated buffer: the header announces 20 bytes, the buffer holds 19"),
    (struct.pack("<3I", 2, 0xFFFFFFFF, 0), True, "the header announces 17179869192 bytes"),
])
def test_a_buffer_the_library_refuses(data, header, message):
    with pytest.raises(Error) as caught:
        Signature.from_bytes(data, header=header)
    assert message in str(caught.value)
    assert caught.value.code == plm3dindex.E_FAIL
    assert not isinstance(caught.value, OSError)


@pytest.mark.parametrize("text, message", [
    ("<signature dim='2'><values>0000803F", "XML parse error"),
    ("<simspecs/>", "not a signature document"),
    ("<signature dim='2'><values>0000803F</values></signature>", "not a signature document"),
    ("<signature dim='x'><values>0000803F</values></signature>", "not a signature document"),
    ("<signature dim='1'><values>0000803F</values></signature>\0", "NUL character at offset"),
])
def test_a_document_the_library_refuses(text, message):
    with pytest.raises(Error, match=message) as caught:
        Signature.from_xml(text)
    assert caught.value.code == plm3dindex.E_FAIL


def test_an_empty_signature_has_no_xml_form(tmp_path):
    with pytest.raises(Error, match="without values has no XML form"):
        Signature().to_xml()
    with pytest.raises(Error, match="without values"):
        Signature().write(tmp_path / "e.xml")
    assert not (tmp_path / "e.xml").exists()


def test_files_that_cannot_be_read(tmp_path):
    with pytest.raises(FileError) as caught:
        Signature.read(tmp_path / "missing.bin")
    error = caught.value
    assert isinstance(error, OSError) and isinstance(error, Error)
    assert error.errno == errno.ENOENT and error.filename == str(tmp_path / "missing.bin")
    assert str(error) == f"{tmp_path / 'missing.bin'}: No such file or directory"
    with pytest.raises(FileError) as caught:
        Signature.read(tmp_path)
    assert caught.value.errno == errno.EISDIR


def test_a_broken_file_names_itself(tmp_path):
    path = tmp_path / "broken.xml"
    path.write_text('<signature dim="2"><values>0000803F')
    with pytest.raises(Error) as caught:
        Signature.read(path)
    assert not isinstance(caught.value, OSError)
    assert caught.value.filename == str(path)
    assert "XML parse error" in caught.value.message and "line 1" in caught.value.message
    (tmp_path / "short.bin").write_bytes(buffer([1, 2])[:15])
    with pytest.raises(Error, match="short.bin: truncated buffer"):
        Signature.read(tmp_path / "short.bin")


def test_files_that_cannot_be_written(tmp_path):
    sig = Signature([1.0])
    for name in ("s.bin", "s.xml"):
        with pytest.raises(FileError) as caught:
            sig.write(tmp_path / "no-such-folder" / name)
        assert caught.value.filename == str(tmp_path / "no-such-folder" / name)
        assert caught.value.message
    with pytest.raises(ValueError, match="cannot tell the form"):
        sig.write(tmp_path / "s.txt")


@pytest.mark.parametrize("call", [
    lambda: Signature.read("x", form="json"),
    lambda: Signature.read("x", form="xml", header=False),
    lambda: Signature([1.0]).write("x.xml", header=False),
    lambda: Signature.read("a\0b"),
])
def test_arguments_that_make_no_sense(call):
    with pytest.raises(ValueError):
        call()


def test_a_large_signature_round_trips():
    values = numpy.random.default_rng(1).standard_normal(10**7).astype(numpy.float32)
    values[::1000] = -0.0
    sig = Signature(values)
    assert sig.dimension == 10**7
    assert sig.values.tobytes() == values.tobytes()
    data = sig.to_bytes()
    assert len(data) == 12 + 4 * 10**7
    assert Signature.from_bytes(data) == sig
    assert math.isclose(float(sig.values.sum(dtype=numpy.float64)), float(values.sum(dtype=numpy.float64)))


def test_signatures_made_one_after_another_keep_their_own_values():
    # The memory a new signature's buffer is built in serves the next one: a
    # smaller after a larger, one without preconditioning values after one
    # with them, an empty one.
    rng = numpy.random.default_rng(3)
    large = rng.standard_normal(3 * 10**6).astype(numpy.float32)
    small = rng.standard_normal(5).astype(numpy.float32)
    precond = rng.standard_normal(7).astype(numpy.float32)
    empty = numpy.zeros(0, numpy.float32)
    for values, pre in [(large, precond), (small, None), (large[1:], None), (small, precond), (empty, None),
                        (empty, precond), (large, None)]:
        sig = Signature(values, pre)
        assert sig.values.tobytes() == values.tobytes()
        assert sig.precond.tobytes() == (b"" if pre is None else pre.tobytes())
        assert sig.to_bytes() == buffer(bits(values), [] if pre is None else bits(pre))


def test_signatures_made_on_many_threads_at_once_keep_their_own_values():
    from concurrent.futures import ThreadPoolExecutor
    rng = numpy.random.default_rng(4)
    arrays = [rng.standard_normal(10**6 + 1000 * i).astype(numpy.float32) for i in range(8)]

    def same(values):
        return Signature(values).values.tobytes() == values.tobytes()

    with ThreadPoolExecutor(8) as pool:
        assert all(pool.map(same, arrays * 4))


SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")


@pytest.mark.skipif(not sys.platform.startswith("linux") or SANITIZED,
                    reason="an address-space limit is Linux's, and a sanitizer's runtime needs more than one")
@pytest.mark.parametrize("room", [
    64,   # no room for the buffer the values are staged in
    320,  # room for that buffer, not for the signature's own array
])
def test_no_memory_for_a_new_signature_is_a_memory_error(room):
    # In a process of its own, whose address space is then limited to what
    # it holds and `room` MiB more: 200 MB of values cannot become a
    # signature; once the limit is lifted they can.
    script = f"""
import resource, numpy, plm3dindex
values = numpy.arange(5 * 10**7, dtype=numpy.float32)
old = plm3dindex.Signature([1.0, 2.0])
with open("/proc/self/statm") as f:
    size = int(f.read().split()[0]) * resource.getpagesize()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (size + {room} * 2**20, hard))
try:
    plm3dindex.Signature(values)
    print("made")
except MemoryError:
    print("MemoryError")
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(plm3dindex.Signature(values).values.tobytes() == values.tobytes(), old.values.tolist())
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert result.stdout.split("\n")[:2] == ["MemoryError", "True [1.0, 2.0]"], result


def test_the_gil_is_released_while_the_library_works():
    import threading
    import time
    text = Signature(numpy.arange(5 * 10**6, dtype=numpy.float32)).to_xml()
    start = time.perf_counter()
    Signature.from_xml(text)
    alone = time.perf_counter() - start
    done = threading.Event()
    worker = threading.Thread(target=lambda: (Signature.from_xml(text), done.set()))
    ticks = [time.perf_counter()]
    worker.start()
    while not done.is_set():
        ticks.append(time.perf_counter())
    worker.join()
    # This thread ran on while the other read the document: no gap as long
    # as the read itself.
    longest = max(b - a for a, b in zip(ticks, ticks[1:]))
    assert longest < alone / 2, (longest, alone)
