zl_fuzz_target(agentpoll agentpoll.cpp CORPUS corpus/agentpoll RUNS 20000)
if(TARGET fuzz_agentpoll)
  target_link_libraries(fuzz_agentpoll PRIVATE zlagentpoll)
endif()
