/* Helpers shared by guest programs. */
#ifndef GUEST_COMMON_GUEST_H
#define GUEST_COMMON_GUEST_H

/* Gives guest code integer names by size and a way to reach hardware registers. */
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

/* Volatile keeps each poll a real load. */
#define GUEST_REG32(addr) (*(volatile u32 *)(addr))

void _exit(int code) __attribute__((noreturn));

#endif
