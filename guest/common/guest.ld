/* Guest programs: one loadable image from the link address, text first. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
  . = __link_address;
  __image_start = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  . = ALIGN(4);
  __image_end = .;
  /* Programs are built with -G0; gp still gets a defined value for the header. */
  _gp = ALIGN(16) + 0x7FF0;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  /DISCARD/ : {
    *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note .note.*) *(.pdr)
    *(.gnu.attributes) *(.mdebug .mdebug.*) *(.eh_frame)
  }
}
