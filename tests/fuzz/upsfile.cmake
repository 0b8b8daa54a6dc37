zl_fuzz_target(upsfile upsfile.cpp CORPUS corpus/upsfile RUNS 20000)
