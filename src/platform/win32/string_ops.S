/* The few C library routines that the compiler may call on its own (for a
   block copy or fill it does not expand in place, or a loop it recognises
   as one of them). The stub links no C library: importing a whole DLL for
   them would cost more than they do. Written here rather than in C++, so
   that the compiler cannot turn their loops back into calls to themselves.
   Each sits in a section of its own; unused ones are dropped by the link. */
#ifdef __x86_64__
/* Microsoft x64: arguments in rcx, rdx, r8; rdi and rsi belong to the caller. */
        .section .text$memcpy, "x"
        .globl  memcpy
        .globl  memmove
memcpy:
memmove:
        movq    %rcx, %rax
        movq    %rdi, %r9
        movq    %rsi, %r10
        movq    %rcx, %rdi
        movq    %rdx, %rsi
        movq    %r8, %rcx
        cmpq    %rsi, %rdi
        jbe     1f
        leaq    -1(%rsi,%rcx), %rsi   /* destination above the source: copy backwards */
        leaq    -1(%rdi,%rcx), %rdi
        std
        rep movsb
        cld
        jmp     2f
1:      rep movsb
2:      movq    %r9, %rdi
        movq    %r10, %rsi
        ret

        .section .text$memset, "x"
        .globl  memset
memset:
        movq    %rcx, %r9
        movq    %rdi, %r10
        movq    %rcx, %rdi
        movl    %edx, %eax
        movq    %r8, %rcx
        rep stosb
        movq    %r9, %rax
        movq    %r10, %rdi
        ret

        .section .text$strlen, "x"
        .globl  strlen
strlen:
        movq    %rcx, %rax
1:      cmpb    $0, (%rax)
        je      2f
        incq    %rax
        jmp     1b
2:      subq    %rcx, %rax
        ret
#else
/* cdecl: arguments on the stack; edi and esi belong to the caller. */
        .section .text$memcpy, "x"
        .globl  _memcpy
        .globl  _memmove
_memcpy:
_memmove:
        pushl   %edi
        pushl   %esi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cmpl    %esi, %edi
        jbe     1f
        leal    -1(%esi,%ecx), %esi   /* destination above the source: copy backwards */
        leal    -1(%edi,%ecx), %edi
        std
        rep movsb
        cld
        jmp     2f
1:      rep movsb
2:      popl    %esi
        popl    %edi
        ret

        .section .text$memset, "x"
        .globl  _memset
_memset:
        pushl   %edi
        movl    8(%esp), %edi
        movl    12(%esp), %eax
        movl    16(%esp), %ecx
        movl    %edi, %edx
        rep stosb
        movl    %edx, %eax
        popl    %edi
        ret

        .section .text$strlen, "x"
        .globl  _strlen
_strlen:
        movl    4(%esp), %edx
        movl    %edx, %eax
1:      cmpb    $0, (%eax)
        je      2f
        incl    %eax
        jmp     1b
2:      subl    %edx, %eax
        ret
#endif
