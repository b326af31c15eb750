# make install: both programs into PREFIX/bin, the host library and the module into
# PREFIX/lib/koralith, where the programs look for them (the module in its plugins folder);
# koralith-run's manual page and bash completion where man and bash-completion find them.
# Installed files find each other relative to where they are, so any prefix works.
set(KORALITH_INSTALL_LIBDIR lib/koralith)

set_target_properties(koralith-run koralith-studio PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${KORALITH_INSTALL_LIBDIR}")
set_target_properties(KoralithPluginAssignementSolver PROPERTIES INSTALL_RPATH "$ORIGIN/..")

install(TARGETS koralith-run koralith-studio RUNTIME DESTINATION bin)
install(TARGETS KoralithCore LIBRARY DESTINATION ${KORALITH_INSTALL_LIBDIR})
install(TARGETS KoralithPluginAssignementSolver
  LIBRARY DESTINATION ${KORALITH_INSTALL_LIBDIR}/plugins)
install(FILES ${KORALITH_MAN_PAGE} DESTINATION share/man/man1)
install(FILES ${KORALITH_COMPLETION} DESTINATION share/bash-completion/completions)
