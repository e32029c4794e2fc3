# Start-up of the database layer on realistic boxes (a 60 MB task box with dead frames, cached
# pages, thousands of focus sessions).
miravet_add_benchmark(NAME database_helper_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_helper_bench.cpp LIBS appcore)
