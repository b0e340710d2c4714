# Writes OUT, a C file naming the SHA-256 of EXE: the program a runner's
# translated routines came from.
file(SHA256 ${EXE} sum)
file(WRITE ${OUT}.tmp "/* Generated: the SHA-256 of the program this runner holds translated. */\n"
  "const char k_runner_translated_sha256[] = \"${sum}\";\n")
file(RENAME ${OUT}.tmp ${OUT})
