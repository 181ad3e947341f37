"""The one exception that every failure code of the manager raises."""


class Error(Exception):
    """A manager operation failed with a result code.

    ``code`` is the 32-bit result code as an unsigned number (compare it with
    the module's constants, e.g. ``tivelman.MGR_E_INDEX``) and ``name`` its
    symbolic name ("MGR_E_INDEX"); the message says what was asked and why
    it failed.
    """

    def __init__(self, message: str, code: int, name: str) -> None:
        super().__init__(message)
        self.code = code
        self.name = name

    def __reduce__(self):
        # Pickles (and so crosses process pools) with its code and name.
        return (type(self), (str(self), self.code, self.name))
