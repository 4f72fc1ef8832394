# bench_pnp_window: the window "Pick & Place" filling its designator list
# from a group of 10,000 components (the target is under 100 ms), and its
# lists from the board.
mivra_program(bench_pnp_window SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pnp/PnpWindowBench.cpp
  DEPS mivra_pnp_qt Qt6::Widgets benchmark::benchmark)
