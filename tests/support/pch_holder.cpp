// Nothing of its own: the program that owns the test framework's precompiled headers.
