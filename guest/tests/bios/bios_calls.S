# Call stubs for the BIOS functions the test programs use: the usual form
# li t2, vector / jr t2 / li t1, number.
        .set    noreorder
        .text

        .macro  stub name, vector, number
        .globl  \name
\name:
        li      $t2, \vector
        jr      $t2
        li      $t1, \number
        .endm

        stub    bios_printf, 0xA0, 0x3F
        stub    bios_puts, 0xA0, 0x3E
        stub    bios_strlen, 0xA0, 0x1B
        stub    bios_malloc, 0xA0, 0x33
        stub    bios_free, 0xA0, 0x34
        stub    bios_InitHeap, 0xA0, 0x39
        stub    bios_DeliverEvent, 0xB0, 0x07
        stub    bios_OpenEvent, 0xB0, 0x08
        stub    bios_CloseEvent, 0xB0, 0x09
        stub    bios_WaitEvent, 0xB0, 0x0A
        stub    bios_TestEvent, 0xB0, 0x0B
        stub    bios_EnableEvent, 0xB0, 0x0C
        stub    bios_DisableEvent, 0xB0, 0x0D
        stub    bios_OpenTh, 0xB0, 0x0E
        stub    bios_CloseTh, 0xB0, 0x0F
        stub    bios_ChangeTh, 0xB0, 0x10
        stub    bios_enable_timer_irq, 0xB0, 0x04
        stub    bios_GetB0Table, 0xB0, 0x57
        stub    bios_Krom2RawAdd, 0xB0, 0x51
        stub    bios_AddDrv, 0xB0, 0x47
        stub    bios_open, 0xA0, 0x00
        stub    bios_lseek, 0xA0, 0x01
        stub    bios_read, 0xA0, 0x02
        stub    bios_write, 0xA0, 0x03
        stub    bios_close, 0xA0, 0x04
        stub    bios_bu_init, 0xA0, 0x55
        stub    bios_format, 0xB0, 0x41
        stub    bios_testdevice, 0xB0, 0x59
        stub    bios_SetConf, 0xA0, 0x9C
        stub    bios_GetConf, 0xA0, 0x9D
        stub    bios_firstfile, 0xB0, 0x42
        stub    bios_nextfile, 0xB0, 0x43
        stub    bios_erase, 0xB0, 0x45
        stub    bios_InitCARD, 0xB0, 0x4A
        stub    bios_StartCARD, 0xB0, 0x4B
        stub    bios_card_read, 0xB0, 0x4F
        stub    bios_get_errno, 0xB0, 0x54
        stub    bios_InitPAD, 0xB0, 0x12
        stub    bios_StartPAD, 0xB0, 0x13
        stub    bios_StopPAD, 0xB0, 0x14
        stub    bios_PAD_init2, 0xB0, 0x15
        stub    bios_PAD_dr, 0xB0, 0x16
        stub    bios_atof, 0xA0, 0x0B
        stub    bios_qsort, 0xA0, 0x31
        stub    bios_lsearch, 0xA0, 0x35
        stub    bios_bsearch, 0xA0, 0x36
        stub    bios_GPU_dw, 0xA0, 0x46
        stub    bios_gpu_send_dma, 0xA0, 0x47
        stub    bios_GPU_cw, 0xA0, 0x49
        stub    bios_send_gpu_linked_list, 0xA0, 0x4B
        stub    bios_GetGPUStatus, 0xA0, 0x4D
        stub    bios_gpu_sync, 0xA0, 0x4E
        stub    bios_CdAsyncSeekL, 0xA0, 0x78
        stub    bios_CdAsyncGetStatus, 0xA0, 0x7C
        stub    bios_CdAsyncReadSector, 0xA0, 0x7E
        stub    bios_CdAsyncSetMode, 0xA0, 0x81
        stub    bios_CdGetLbn, 0xA0, 0xA4
        stub    bios_CdReadSector, 0xA0, 0xA5
        stub    bios_CdGetStatus, 0xA0, 0xA6
        stub    bios_cd, 0xB0, 0x40
        stub    bios_rename, 0xB0, 0x44
        stub    bios_undelete, 0xB0, 0x46
        stub    bios_Krom2Offset, 0xB0, 0x53

# The program's own critical-section calls, as game libraries make them.
        .globl  EnterCriticalSection
EnterCriticalSection:
        li      $a0, 1
        syscall
        jr      $ra
        nop

        .globl  ExitCriticalSection
ExitCriticalSection:
        li      $a0, 2
        syscall
        jr      $ra
        nop
