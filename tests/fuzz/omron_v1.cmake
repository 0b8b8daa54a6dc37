zl_fuzz_target(omron_v1 omron_v1.cpp CORPUS corpus/omron_v1 RUNS 50000)
