zl_fuzz_target(trv_va trv_va.cpp CORPUS corpus/trv_va RUNS 50000)
