zl_fuzz_target(trv_vb trv_vb.cpp CORPUS corpus/trv_vb RUNS 50000)
