/* The module that holder processes keep loaded; the tests copy it under unique file names. */
int lmvx_probe_module_answer(void)
{
    return 42;
}
