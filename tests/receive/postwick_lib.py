"""libpostwick from Python by ctypes: BPOP3, BMIME, RcvMail and ReadMail,
their lines as bytes (None for a line without text)."""
import ctypes

MAX_LINES = 256


class StringArray(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("lines", ctypes.c_void_p * MAX_LINES)]


class Variant(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("count", ctypes.c_int32),
                ("text", ctypes.c_void_p), ("elements", ctypes.POINTER(ctypes.c_void_p))]


VARIANT_STRING, VARIANT_ARRAY = 8, 0x200C


class Postwick:
    def __init__(self, path):
        lib = ctypes.CDLL(path)
        lib.PwkStringLength.argtypes = [ctypes.c_void_p]
        lib.PwkStringLength.restype = ctypes.c_uint
        lib.BPOP3.argtypes = [ctypes.c_char_p] * 5 + [ctypes.POINTER(StringArray), ctypes.c_char_p]
        lib.BMIME.argtypes = [ctypes.c_char_p] * 3 + [ctypes.POINTER(StringArray), ctypes.c_char_p]
        lib.BFreeArray.argtypes = [ctypes.POINTER(StringArray)]
        ref = ctypes.POINTER(ctypes.c_char_p)
        lib.RcvMail.argtypes = [ref] * 5
        lib.RcvMail.restype = ctypes.POINTER(Variant)
        lib.ReadMail.argtypes = [ref] * 3
        lib.ReadMail.restype = ctypes.POINTER(Variant)
        lib.PwkFreeVariant.argtypes = [ctypes.POINTER(Variant)]
        self.lib = lib

    def text(self, p):
        return None if not p else ctypes.string_at(p, self.lib.PwkStringLength(p))

    def _lines(self, call, *args):
        array = StringArray()
        error = ctypes.create_string_buffer(1024)
        count = call(*args, ctypes.byref(array), error)
        lines = [self.text(array.lines[i]) for i in range(array.count)]
        assert array.count == count
        self.lib.BFreeArray(ctypes.byref(array))
        return count, lines, error.value

    def pop3(self, port, user, password, command, directory):
        """BPOP3 against 127.0.0.1 and port; port may also be a whole server text."""
        server = port if isinstance(port, str) else f"127.0.0.1\t{port}"
        return self._lines(self.lib.BPOP3, server.encode(), user.encode(), password.encode(),
                           command.encode(), directory)

    def mime(self, command, path, directory):
        return self._lines(self.lib.BMIME, command.encode(), path, directory)

    def _variant(self, v):
        assert v
        v = v.contents
        if v.type == VARIANT_STRING:
            out = self.text(v.text).decode()
        else:
            out = [self.text(v.elements[i]).decode() for i in range(v.count)]
        return out

    def rcv_mail(self, port, user, password, command, directory):
        def ref(b):
            return ctypes.pointer(ctypes.c_char_p(b))
        v = self.lib.RcvMail(ref(f"127.0.0.1\t{port}".encode()), ref(user.encode()), ref(password.encode()),
                             ref(command.encode()), ref(directory))
        out = self._variant(v)
        self.lib.PwkFreeVariant(v)
        return out

    def read_mail(self, path, fields, directory):
        def ref(b):
            return ctypes.pointer(ctypes.c_char_p(b))
        v = self.lib.ReadMail(ref(path), ref(fields.encode()), ref(directory))
        out = self._variant(v)
        self.lib.PwkFreeVariant(v)
        return out
