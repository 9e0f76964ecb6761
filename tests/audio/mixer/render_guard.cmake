# The render path's guard (alloc_guard.cpp) sees the C functions of the program's own code through the
# linker's --wrap: allocation, locks and waits, and file reads and writes (with the single characters
# that compilers make of one-byte writes).
set(PLIVEX_RENDER_GUARD_WRAPPED
  malloc calloc realloc free
  pthread_mutex_lock pthread_mutex_trylock pthread_mutex_timedlock pthread_rwlock_rdlock
  pthread_rwlock_wrlock pthread_cond_wait pthread_cond_timedwait pthread_spin_lock sem_wait
  read write fopen fread fwrite fputs puts fputc putchar)

function(plivex_render_guard target)
  foreach(name IN LISTS PLIVEX_RENDER_GUARD_WRAPPED)
    target_link_options(${target} PRIVATE "LINKER:--wrap=${name}")
  endforeach()
endfunction()
