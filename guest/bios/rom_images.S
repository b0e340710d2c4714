# The RAM-resident kernel and the shell, linked for their RAM addresses and
# kept here until the start-up copies them.
        .section .rodata
        .balign 16
        .globl  kernel_image, kernel_image_end
kernel_image:
        .incbin "openbios_kernel.raw"
kernel_image_end:
        .balign 16
        .globl  shell_image, shell_image_end
shell_image:
        .incbin "openbios_shell.raw"
shell_image_end:
        .balign 16
