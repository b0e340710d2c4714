# The interrupt policy alone, with fakes of the safe point, the interrupt
# registers and the guest clock.
brantovex_test(overlay_irq_tests LABEL overlays NO_RUNTIME
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/irq/overlay_irq_test.cpp
          ${PROJECT_SOURCE_DIR}/overlays/overlay_irq.cpp
          ${PROJECT_SOURCE_DIR}/overlays/overlay_messages.cpp
          ${PROJECT_SOURCE_DIR}/runtime/core/overlay_hooks.cpp
          ${PROJECT_SOURCE_DIR}/tests/fakes/overlay_irq_neighbours_fake.cpp)
